// The syntax rules of HTTP that requests are checked against before anything
// is sent: method and header-name tokens and header values.
#pragma once

#include <string_view>

namespace ivz::net {

// A token of RFC 9110: one or more of the visible ASCII characters that are
// not delimiters. Methods and header names are tokens.
bool is_http_token(std::string_view text);
inline bool is_valid_header_name(std::string_view name) { return is_http_token(name); }
inline bool is_valid_method(std::string_view method) { return is_http_token(method); }

// A header value may hold any byte except controls other than tab (so no CR or
// LF can split a header) and DEL. Bytes from 0x80 pass unchanged.
bool is_valid_header_value(std::string_view value);

// ASCII case-insensitive comparison, as header names compare.
bool equals_ignoring_case(std::string_view a, std::string_view b);

}  // namespace ivz::net
