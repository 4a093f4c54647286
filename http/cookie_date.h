// The cookie-date algorithm of RFC 6265 section 5.1.1, which reads the many
// date forms servers put in Expires (with the errata that makes the text
// after a day, year or time optional).
#pragma once

#include <optional>
#include <string_view>

#include "http/utc_time.h"

namespace ivz::http {

// Nothing when the algorithm aborts (a missing or out-of-range field, a date
// that does not exist).
std::optional<UtcTime> parse_cookie_date(std::string_view text);

}  // namespace ivz::http
