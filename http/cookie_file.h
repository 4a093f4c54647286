// The text of the cookie file `.cookies`: a JSON array without whitespace,
// one object per cookie with the keys raw_cookie (Set-Cookie syntax), path
// ([text, from-attribute flag]), domain ({"HostOnly": d}, {"Suffix": d},
// "NotPresent" or "Empty") and expires ({"AtUtc": "YYYY-MM-DDThh:mm:ssZ"} or
// "SessionEnd"), in that order.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_limits.h"
#include "base/result.h"
#include "http/cookie.h"

namespace ivz::http {

// A larger file is neither written nor read: the jar would start empty.
// About a hundred thousand cookies of a few hundred bytes fit.
inline constexpr std::size_t kMaxCookieFileBytes = 64u << 20;

// Valid files nest three deep; a much deeper one is hostile, and is refused
// before the JSON parser sees it.
inline constexpr std::size_t kMaxCookieFileDepth = kMaxJsonDepth;

// Nothing when a value cannot be written as JSON (text that is not UTF-8), or
// when the file would be larger than `max_bytes`: the reader refuses such a
// file, so writing it would lose every cookie at the next start.
std::optional<std::string> serialize_cookie_file(const std::vector<Cookie>& cookies,
                                                 std::size_t max_bytes = kMaxCookieFileBytes);

// Hands the file's cookies to `take` in file order, each as soon as it is
// parsed, so that reading never holds more than one element's JSON tree.
// Fails, saying why, when the text is not UTF-8, nests too deep, is not a
// JSON array, or an entry is not a cookie of the format (the first such
// entry, counted from 1); cookies before the fault may have been handed over
// already.
Result<void> read_cookie_file_text(std::string_view text, const CookieSink& take);

// The cookies in file order, or why read_cookie_file_text refused the text.
Result<std::vector<Cookie>> parse_cookie_file(std::string_view text);

}  // namespace ivz::http
