// Text helpers of the URL parser: UTF-8 clean-up and the percent-encode sets.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/utf8.h"

namespace ivz::net {

// The percent-encode sets, each a superset of the one before it (except the
// two query sets, which only add to the C0 control set).
enum class EncodeSet : std::uint8_t {
  kC0Control,
  kFragment,
  kQuery,
  kSpecialQuery,
  kPath,
  kUserinfo,
  kComponent,
};

// True when `byte` must be written as %XX in the given set. Every byte of a
// non-ASCII code point is in every set, so encoding UTF-8 byte by byte is the
// same as encoding code point by code point.
bool in_encode_set(unsigned char byte, EncodeSet set);

// Appends `text` to `out`, percent-encoding the bytes of `set`.
void append_percent_encoded(std::string& out, std::string_view text, EncodeSet set);

inline bool is_ascii_alpha(int c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }
inline bool is_ascii_digit(int c) { return c >= '0' && c <= '9'; }
inline bool is_ascii_hex_digit(int c) {
  return is_ascii_digit(c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f');
}
inline bool is_ascii_alphanumeric(int c) { return is_ascii_alpha(c) || is_ascii_digit(c); }
inline char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }
void ascii_lowercase(std::string& text);

}  // namespace ivz::net
