// Set-Cookie parsing by RFC 6265 section 5.2: the name-value pair, then each
// attribute the jar knows (Expires, Max-Age, Domain, Path, Secure, HttpOnly,
// and SameSite and Partitioned, which it keeps for the file); any other
// attribute is ignored, and a repeated attribute's last valid value wins.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "http/raw_cookie.h"

namespace ivz::http {

// Browsers' limits: a larger cookie is ignored, a longer attribute value
// drops that attribute.
inline constexpr std::size_t kMaxNameValueBytes = 4096;
inline constexpr std::size_t kMaxAttributeValueBytes = 1024;

// Nothing when the value is to be ignored entirely: not UTF-8, no "=" in the
// name-value pair, an empty name, a control character in the name or value
// (a cookie the jar could not send back in a header line), or over the size
// limit.
std::optional<RawCookie> parse_set_cookie(std::string_view set_cookie_string);

}  // namespace ivz::http
