/*
 * Reads an RFC 3339 timestamp into a DateTime and writes one back as text. Parsing passes a single
 * Reader through date, time and offset in that order, and the first fault decides the error text.
 * The leap second check has to wait for the offset, since it needs the UTC time, and leftover
 * characters are reported last. Formatting leaves out a zero fraction and writes a zero offset as
 * "Z".
 */
#include "update/rfc3339.h"

#include <cstdio>

namespace ivz {
namespace {

// A cursor over the text. A call that fails leaves the position where it was, so a caller can try
// one form and then another, as read_offset does with "Z" before a sign. number may still have
// changed `out` when it fails, so its value counts only on success.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  // Exactly `digits` decimal digits.
  bool number(int digits, int& out) {
    // The position never passes the end of the text, so this unsigned subtraction cannot wrap.
    if (text_.size() - position_ < static_cast<std::size_t>(digits)) return false;
    out = 0;
    for (int i = 0; i < digits; ++i) {
      const char c = text_[position_ + i];
      if (c < '0' || c > '9') return false;
      out = out * 10 + (c - '0');
    }
    position_ += digits;
    return true;
  }
  bool literal(char expected) {
    if (at_end() || text_[position_] != expected) return false;
    ++position_;
    return true;
  }
  bool one_of(std::string_view choices, char& out) {
    if (at_end() || choices.find(text_[position_]) == std::string_view::npos) return false;
    out = text_[position_++];
    return true;
  }
  char peek() const { return at_end() ? '\0' : text_[position_]; }
  bool at_end() const { return position_ >= text_.size(); }

 private:
  std::string_view text_;
  std::size_t position_ = 0;
};

bool is_leap_year(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// The month must already be 1 to 12, as it indexes the table; read_date checks it before calling
// this.
int days_in_month(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && is_leap_year(year) ? 29 : kDays[month - 1];
}

Error invalid(std::string_view component) {
  return make_error("the '" + std::string(component) + "' component could not be parsed");
}

Error out_of_range(std::string_view component) {
  return make_error("the '" + std::string(component) + "' component is out of range");
}

Result<DateTime> read_date(Reader& in) {
  DateTime value;
  if (!in.number(4, value.year)) return invalid("year");
  if (!in.literal('-')) return invalid("separator");
  if (!in.number(2, value.month)) return invalid("month");
  if (value.month < 1 || value.month > 12) return out_of_range("month");
  if (!in.literal('-')) return invalid("separator");
  if (!in.number(2, value.day)) return invalid("day");
  if (value.day < 1 || value.day > days_in_month(value.year, value.month)) {
    return out_of_range("day");
  }
  return value;
}

Result<void> read_time(Reader& in, DateTime& value) {
  char separator = 0;
  if (!in.one_of("Tt", separator)) return invalid("separator");
  if (!in.number(2, value.hour)) return invalid("hour");
  if (value.hour > 23) return out_of_range("hour");
  if (!in.literal(':')) return invalid("separator");
  if (!in.number(2, value.minute)) return invalid("minute");
  if (value.minute > 59) return out_of_range("minute");
  if (!in.literal(':')) return invalid("separator");
  if (!in.number(2, value.second)) return invalid("second");
  if (value.second > 60) return out_of_range("second");  // 60: a leap second, checked below
  if (in.literal('.')) {
    int digits = 0;
    int digit = 0;
    while (in.number(1, digit)) {
      // Digits past the ninth are below a nanosecond and dropped.
      if (digits < 9) value.nanosecond = value.nanosecond * 10 + static_cast<std::uint32_t>(digit);
      ++digits;
    }
    if (digits == 0) return invalid("subsecond");
    // Scales a short fraction up to nanoseconds: ".25" leaves 25 after two digits, and seven more
    // factors of ten make it 250000000.
    for (; digits < 9; ++digits) value.nanosecond *= 10;
  }
  return {};
}

Result<void> read_offset(Reader& in, DateTime& value) {
  char sign = 0;
  if (in.one_of("Zz", sign)) {
    value.offset_minutes = 0;
    return {};
  }
  if (!in.one_of("+-", sign)) return invalid("offset hour");
  int hours = 0;
  int minutes = 0;
  if (!in.number(2, hours)) return invalid("offset hour");
  if (hours > 23) return out_of_range("offset hour");
  if (!in.literal(':')) return invalid("separator");
  if (!in.number(2, minutes)) return invalid("offset minute");
  if (minutes > 59) return out_of_range("offset minute");
  // The sign applies to hours and minutes together: "-03:30" gives -210.
  value.offset_minutes = (sign == '-' ? -1 : 1) * (hours * 60 + minutes);
  return {};
}

// A leap second is inserted at the end of a UTC day only: second 60 must
// fall on 23:59 once the offset is taken away (RFC 3339, section 5.7).
Result<void> check_leap_second(const DateTime& value) {
  if (value.second != 60) return {};
  constexpr int kMinutesPerDay = 24 * 60;
  // The remainder of a negative number is negative in C++, so a day is added and the remainder
  // taken again. For 08:59:60+09:00, 539 - 540 is -1, which becomes 1439, or 23:59 UTC, and the
  // second is accepted.
  const int utc_minute =
      ((value.hour * 60 + value.minute - value.offset_minutes) % kMinutesPerDay + kMinutesPerDay) %
      kMinutesPerDay;
  if (utc_minute != kMinutesPerDay - 1) return out_of_range("second");
  return {};
}

}  // namespace

Result<DateTime> parse_rfc3339(std::string_view text) {
  Reader in(text);
  auto value = read_date(in);
  if (!value) return value;
  IVZ_TRY_VOID(read_time(in, *value));
  IVZ_TRY_VOID(read_offset(in, *value));
  IVZ_TRY_VOID(check_leap_second(*value));
  if (!in.at_end())
    return make_error("unexpected trailing characters; the end of input was expected");
  return value;
}

std::string format_rfc3339(const DateTime& value) {
  char buffer[64];
  int length = std::snprintf(buffer, sizeof(buffer), "%04d-%02d-%02dT%02d:%02d:%02d", value.year,
                             value.month, value.day, value.hour, value.minute, value.second);
  std::string text(buffer, static_cast<std::size_t>(length));
  if (value.nanosecond != 0) {
    // Padding to nine digits keeps the place value: 5000000 prints as "005000000" and is trimmed
    // to "005". The trimming stops in time because a nonzero value has a nonzero digit.
    std::snprintf(buffer, sizeof(buffer), "%09u", value.nanosecond);
    std::string fraction(buffer);
    while (fraction.back() == '0') fraction.pop_back();
    text += "." + fraction;
  }
  if (value.offset_minutes == 0) return text + "Z";
  // Division and remainder work on the magnitude, so that -210 splits into 3 and 30 and the sign
  // is printed once, as "-03:30".
  const int minutes = value.offset_minutes < 0 ? -value.offset_minutes : value.offset_minutes;
  length = std::snprintf(buffer, sizeof(buffer), "%c%02d:%02d",
                         value.offset_minutes < 0 ? '-' : '+', minutes / 60, minutes % 60);
  return text + std::string(buffer, static_cast<std::size_t>(length));
}

}  // namespace ivz
