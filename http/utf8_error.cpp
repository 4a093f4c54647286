/*
 * Walks the text sequence by sequence: the lead byte gives the length and the range of the second
 * byte, and later bytes take the general continuation range. The index moves on only after a whole
 * sequence passes, so an error names the position of its lead byte.
 */
#include "http/utf8_error.h"

namespace ivz::http {
namespace {

struct SequenceRule {
  std::size_t length = 0;  // 0: not a lead byte
  unsigned second_low = 0x80;
  unsigned second_high = 0xBF;
};

// Table 3-7 of the Unicode standard: well-formed byte sequences.
SequenceRule rule_for(unsigned lead) {
  if (lead < 0x80) return {1};
  if (lead >= 0xC2 && lead <= 0xDF) return {2};
  if (lead == 0xE0) return {3, 0xA0, 0xBF};
  // Must come before the E1 to EF range, which would let through ED A0, the start of an encoded
  // surrogate.
  if (lead == 0xED) return {3, 0x80, 0x9F};
  if (lead >= 0xE1 && lead <= 0xEF) return {3};
  if (lead == 0xF0) return {4, 0x90, 0xBF};
  if (lead == 0xF4) return {4, 0x80, 0x8F};
  if (lead >= 0xF1 && lead <= 0xF3) return {4};
  return {};
}

}  // namespace

std::optional<std::string> utf8_error_text(std::string_view text) {
  auto at = [&](std::size_t i) {
    return static_cast<unsigned>(static_cast<unsigned char>(text[i]));
  };
  std::size_t index = 0;
  while (index < text.size()) {
    const SequenceRule rule = rule_for(at(index));
    if (rule.length == 0) {
      return "invalid utf-8 sequence of 1 bytes from index " + std::to_string(index);
    }
    for (std::size_t k = 1; k < rule.length; ++k) {
      if (index + k >= text.size()) {
        return "incomplete utf-8 byte sequence from index " + std::to_string(index);
      }
      const unsigned low = k == 1 ? rule.second_low : 0x80;
      const unsigned high = k == 1 ? rule.second_high : 0xBF;
      const unsigned byte = at(index + k);
      if (byte < low || byte > high) {
        // k counts the bytes accepted before the bad one: E2 82 41 fails at k = 2 and reports 2
        // bytes.
        return "invalid utf-8 sequence of " + std::to_string(k) + " bytes from index " +
               std::to_string(index);
      }
    }
    index += rule.length;
  }
  return std::nullopt;
}

}  // namespace ivz::http
