// https://www.rfc-editor.org/rfc/rfc6265#section-5.1.1
#include "http/cookie_date.h"

#include <array>
#include <cstddef>

namespace ivz::http {
namespace {

// delimiter = %x09 / %x20-2F / %x3B-40 / %x5B-60 / %x7B-7E
bool is_delimiter(unsigned char c) {
  return c == 0x09 || (c >= 0x20 && c <= 0x2F) || (c >= 0x3B && c <= 0x40) ||
         (c >= 0x5B && c <= 0x60) || (c >= 0x7B && c <= 0x7E);
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The digits at the start of `token`, when there are `min` to `max` of them
// and they are followed by the end or a non-digit ("[ non-digit *OCTET ]").
std::optional<int> leading_number(std::string_view token, std::size_t min, std::size_t max,
                                  std::size_t& length) {
  length = 0;
  while (length < token.size() && is_digit(token[length])) ++length;
  if (length < min || length > max) return {};
  int value = 0;
  for (std::size_t i = 0; i < length; ++i) value = value * 10 + (token[i] - '0');
  return value;
}

struct TimeOfDay {
  int hour;
  int minute;
  int second;
};

// time = hms-time [ non-digit *OCTET ]; hms-time = time-field ":" time-field ":" time-field
std::optional<TimeOfDay> match_time(std::string_view token) {
  std::array<int, 3> fields{};
  for (std::size_t i = 0; i < fields.size(); ++i) {
    std::size_t length = 0;
    auto field = leading_number(token, 1, 2, length);
    if (!field) return {};
    fields[i] = *field;
    token.remove_prefix(length);
    if (i < 2) {
      if (token.empty() || token.front() != ':') return {};
      token.remove_prefix(1);
    }
  }
  return TimeOfDay{fields[0], fields[1], fields[2]};
}

// day-of-month = 1*2DIGIT [ non-digit *OCTET ]
std::optional<int> match_day_of_month(std::string_view token) {
  std::size_t length = 0;
  return leading_number(token, 1, 2, length);
}

// month = ( "jan" / ... / "dec" ) *OCTET, compared without case.
std::optional<int> match_month(std::string_view token) {
  static constexpr std::string_view kMonths[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                                 "jul", "aug", "sep", "oct", "nov", "dec"};
  if (token.size() < 3) return {};
  char prefix[3];
  for (int i = 0; i < 3; ++i) {
    const char c = token[i];
    prefix[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  }
  for (int month = 0; month < 12; ++month) {
    if (std::string_view(prefix, 3) == kMonths[month]) return month + 1;
  }
  return {};
}

// year = 2*4DIGIT [ non-digit *OCTET ]
std::optional<int> match_year(std::string_view token) {
  std::size_t length = 0;
  return leading_number(token, 2, 4, length);
}

struct FoundFields {
  std::optional<TimeOfDay> time;
  std::optional<int> day_of_month;
  std::optional<int> month;
  std::optional<int> year;
};

// Step 2: each token sets the first field not yet found that it matches, in
// the order time, day of month, month, year.
void process_token(std::string_view token, FoundFields& found) {
  if (!found.time) {
    if ((found.time = match_time(token))) return;
  }
  if (!found.day_of_month) {
    if ((found.day_of_month = match_day_of_month(token))) return;
  }
  if (!found.month) {
    if ((found.month = match_month(token))) return;
  }
  if (!found.year) found.year = match_year(token);
}

}  // namespace

std::optional<UtcTime> parse_cookie_date(std::string_view text) {
  // Step 1: date-tokens are the runs of non-delimiters.
  FoundFields found;
  std::size_t at = 0;
  while (at < text.size()) {
    while (at < text.size() && is_delimiter(static_cast<unsigned char>(text[at]))) ++at;
    const std::size_t start = at;
    while (at < text.size() && !is_delimiter(static_cast<unsigned char>(text[at]))) ++at;
    if (at > start) process_token(text.substr(start, at - start), found);
  }
  // Step 5 needs all four fields.
  if (!found.time || !found.day_of_month || !found.month || !found.year) return {};
  // Steps 3 and 4: two-digit years.
  int year = *found.year;
  if (year >= 70 && year <= 99) year += 1900;
  if (year >= 0 && year <= 69) year += 2000;
  // Step 5: out-of-range fields.
  if (*found.day_of_month < 1 || *found.day_of_month > 31 || year < 1601 || found.time->hour > 23 ||
      found.time->minute > 59 || found.time->second > 59) {
    return {};
  }
  // Step 6: a date that does not exist (Feb 30) aborts too.
  return make_utc_time(year, *found.month, *found.day_of_month, found.time->hour,
                       found.time->minute, found.time->second);
}

}  // namespace ivz::http
