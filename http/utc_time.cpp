/*
 * Builds instants from calendar fields, shifts them by seconds without overflow, and writes and
 * reads their text. Both writers split an instant through to_civil first; the reader checks only
 * layout and digits, and leaves field ranges and the calendar to make_utc_time.
 */
#include "http/utc_time.h"

#include <algorithm>
#include <cstdio>

namespace ivz::http {
namespace {

using std::chrono::days;
using std::chrono::seconds;
using std::chrono::sys_days;

// 0001-01-01T00:00:00Z: the first instant with a four-digit year.
constexpr UtcTime kFirstWritableTime{seconds{-62135596800}};

struct Civil {
  std::chrono::year_month_day date;
  std::chrono::hh_mm_ss<seconds> time;
};

// Only instants with a four-digit year have a text form; others (never
// written by the jar) are clamped rather than overflowing the calendar.
Civil to_civil(UtcTime time) {
  time = std::clamp(time, kFirstWritableTime, kLatestUtcTime);
  // Rounds down, not toward zero, so the time of day is not negative before 1970: -1 s gives
  // 1969-12-31 and 23:59:59.
  const sys_days day = std::chrono::floor<days>(time);
  return {std::chrono::year_month_day{day}, std::chrono::hh_mm_ss<seconds>{time - day}};
}

// The caller makes sure that at + count lies within the text. Signs and spaces are refused, and on
// failure `out` may hold the digits read so far.
bool read_digits(std::string_view text, std::size_t at, std::size_t count, int& out) {
  out = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    out = out * 10 + (text[i] - '0');
  }
  return true;
}

}  // namespace

UtcTime utc_now() { return std::chrono::floor<seconds>(std::chrono::system_clock::now()); }

std::optional<UtcTime> make_utc_time(int year, int month, int day, int hour, int minute,
                                     int second) {
  // Ranges are checked on the ints, because a negative month or day would wrap in the unsigned
  // casts below. A leap second (60) is refused as well.
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > 31) return {};
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59) return {};
  const std::chrono::year_month_day date{std::chrono::year{year},
                                         std::chrono::month{static_cast<unsigned>(month)},
                                         std::chrono::day{static_cast<unsigned>(day)}};
  // Catches days that the month lacks, such as 31 April, which pass the range checks above.
  if (!date.ok()) return {};
  return UtcTime{sys_days{date}} + std::chrono::hours{hour} + std::chrono::minutes{minute} +
         seconds{second};
}

UtcTime add_seconds_clamped(UtcTime now, std::int64_t delta) {
  const std::int64_t base = now.time_since_epoch().count();
  std::int64_t sum = 0;
  // A sum can overflow only when both operands have the same sign, so the sign of delta tells
  // which end was passed.
  if (__builtin_add_overflow(base, delta, &sum)) {
    return delta < 0 ? kEarliestUtcTime : kLatestUtcTime;
  }
  // Only the upper end needs a clamp, as kEarliestUtcTime is already the smallest 64-bit count.
  // From 1000, a delta of 253402300000 sums to 253402301000 and is cut to 253402300799.
  return std::min(UtcTime{seconds{sum}}, kLatestUtcTime);
}

std::string format_imf_fixdate(UtcTime time) {
  static constexpr const char* kWeekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const Civil civil = to_civil(time);
  // c_encoding counts from Sunday as 0, which fixes the order of kWeekdays; months count from 1,
  // hence the minus one below.
  const std::chrono::weekday weekday{sys_days{civil.date}};
  char text[32];
  std::snprintf(text, sizeof text, "%s, %02u %s %04d %02d:%02d:%02d GMT",
                kWeekdays[weekday.c_encoding()], static_cast<unsigned>(civil.date.day()),
                kMonths[static_cast<unsigned>(civil.date.month()) - 1],
                static_cast<int>(civil.date.year()), static_cast<int>(civil.time.hours().count()),
                static_cast<int>(civil.time.minutes().count()),
                static_cast<int>(civil.time.seconds().count()));
  return text;
}

std::string format_utc_instant(UtcTime time) {
  const Civil civil = to_civil(time);
  char text[32];
  std::snprintf(
      text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(civil.date.year()),
      static_cast<unsigned>(civil.date.month()), static_cast<unsigned>(civil.date.day()),
      static_cast<int>(civil.time.hours().count()), static_cast<int>(civil.time.minutes().count()),
      static_cast<int>(civil.time.seconds().count()));
  return text;
}

// The size test comes first so that the fixed positions can be indexed. Fractions of a second and
// offsets such as +00:00 are refused.
std::optional<UtcTime> parse_utc_instant(std::string_view text) {
  // YYYY-MM-DDThh:mm:ssZ
  if (text.size() != 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
      text[16] != ':' || text[19] != 'Z') {
    return {};
  }
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  if (!read_digits(text, 0, 4, year) || !read_digits(text, 5, 2, month) ||
      !read_digits(text, 8, 2, day) || !read_digits(text, 11, 2, hour) ||
      !read_digits(text, 14, 2, minute) || !read_digits(text, 17, 2, second)) {
    return {};
  }
  return make_utc_time(year, month, day, hour, minute, second);
}

}  // namespace ivz::http
