// Instants of the cookie jar: whole seconds in UTC, from the earliest to the
// latest instant a cookie can carry, and the two text forms the cookie file
// uses (the IMF-fixdate of an Expires attribute, the "AtUtc" instant).
#pragma once

#include <chrono>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace ivz::http {

using UtcTime = std::chrono::sys_seconds;

// Max-Age of zero or less expires a cookie at the earliest instant; it is
// never written, so it needs no text form.
inline constexpr UtcTime kEarliestUtcTime{
    std::chrono::seconds{std::numeric_limits<std::int64_t>::min()}};
// 9999-12-31T23:59:59Z: later instants are clamped here, so every instant
// that is written has a four-digit year.
inline constexpr UtcTime kLatestUtcTime{std::chrono::seconds{253402300799}};

UtcTime utc_now();

// The instant of a calendar date and time of day; nothing when the date does
// not exist (Feb 30) or a field is out of range.
std::optional<UtcTime> make_utc_time(int year, int month, int day, int hour, int minute,
                                     int second);

// `now` plus `seconds`, clamped to [kEarliestUtcTime, kLatestUtcTime].
UtcTime add_seconds_clamped(UtcTime now, std::int64_t seconds);

// "Sun, 06 Nov 1994 08:49:37 GMT".
std::string format_imf_fixdate(UtcTime time);

// "1994-11-06T08:49:37Z".
std::string format_utc_instant(UtcTime time);
// Exactly the form format_utc_instant writes.
std::optional<UtcTime> parse_utc_instant(std::string_view text);

}  // namespace ivz::http
