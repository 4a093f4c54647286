// RFC 3339 date-times, as release manifests give their publication date. A
// parsed value keeps the offset it was written with; writing it back never
// converts to another offset.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"

namespace ivz {

struct DateTime {
  int year = 0;
  int month = 0;
  int day = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;
  std::uint32_t nanosecond = 0;
  int offset_minutes = 0;  // east of UTC; 0 is written "Z"
};

// "2024-05-01T12:00:00+02:00", "2024-05-01t10:00:00.5z". The failure text
// names the part that is wrong.
Result<DateTime> parse_rfc3339(std::string_view text);

// Date, "T", time to the second; the fraction only when not zero (up to nine
// digits, trailing zeros removed); "Z" for a zero offset, else "+hh:mm".
std::string format_rfc3339(const DateTime& value);

}  // namespace ivz
