/*
 * Converts between bytes and Base64 text by regrouping bits, 8 to 6 when encoding and 6 to 8 when
 * decoding, with the encoder writing strict padded output and the decoder accepting whitespace and
 * missing padding.
 */
#include "http/base64.h"

namespace ivz::http {
namespace {

constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int sextet(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

bool is_ascii_whitespace(char c) {
  return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

}  // namespace

std::string base64_encode(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  // Goes through unsigned char because a negative char would sign-extend and overwrite the
  // neighbouring bytes of the group.
  auto byte = [&](std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at]));
  };
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t group = byte(i) << 16 | byte(i + 1) << 8 | byte(i + 2);
    for (int shift = 18; shift >= 0; shift -= 6) out.push_back(kAlphabet[(group >> shift) & 63]);
  }
  const std::size_t rest = bytes.size() - i;
  if (rest == 0) return out;
  // The missing bytes count as zero bits: the single byte "M" (0x4D) gives sextets 19 and 16, so
  // "TQ==".
  const std::uint32_t group = byte(i) << 16 | (rest == 2 ? byte(i + 1) << 8 : 0);
  out.push_back(kAlphabet[(group >> 18) & 63]);
  out.push_back(kAlphabet[(group >> 12) & 63]);
  out.push_back(rest == 2 ? kAlphabet[(group >> 6) & 63] : '=');
  out.push_back('=');
  return out;
}

std::optional<std::vector<std::uint8_t>> forgiving_base64_decode(std::string_view text) {
  // 1. Remove all ASCII whitespace.
  std::string data;
  data.reserve(text.size());
  for (const char c : text) {
    if (!is_ascii_whitespace(c)) data.push_back(c);
  }
  // 2. A length divisible by 4 may end in one or two "=".
  if (data.size() % 4 == 0) {
    if (data.ends_with("==")) {
      data.resize(data.size() - 2);
    } else if (data.ends_with('=')) {
      data.resize(data.size() - 1);
    }
  }
  // 3. A remainder of one sextet cannot encode a byte.
  if (data.size() % 4 == 1) return std::nullopt;
  // 4.-8. Every code point from the alphabet; 24-bit groups, the leftover
  // bits of a short last group dropped.
  std::vector<std::uint8_t> out;
  out.reserve(data.size() / 4 * 3 + 2);
  std::uint32_t buffer = 0;
  int bits = 0;
  for (const char c : data) {
    const int value = sextet(c);
    // Also catches any "=" that step 2 left, as in "TQ=", whose length 3 is not divisible by 4.
    if (value < 0) return std::nullopt;
    buffer = buffer << 6 | static_cast<std::uint32_t>(value);
    bits += 6;
    // For "TQ" the buffer holds 12 bits, 19 << 6 | 16 = 1232; 1232 >> 4 gives 77 (0x4D), and the 4
    // bits left are dropped at the end.
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<std::uint8_t>(buffer >> bits));
      buffer &= (1u << bits) - 1;
    }
  }
  return out;
}

}  // namespace ivz::http
