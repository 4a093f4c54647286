/*
 * Decodes percent escapes and checks, repairs, reads and writes UTF-8. Checking, repairing and
 * reading share sequence_length, so they agree on which sequences are valid; where it returns 0,
 * repair asks ill_formed_length how many bytes one replacement covers. Percent-decoding works on
 * bytes alone, so its output can be ill-formed UTF-8.
 */
#include "base/utf8.h"

namespace ivz {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Length of the well-formed UTF-8 sequence at `pos`, or 0 when it is ill-formed.
std::size_t sequence_length(std::string_view s, std::size_t pos) {
  auto at = [&](std::size_t i) -> unsigned { return static_cast<unsigned char>(s[i]); };
  unsigned b0 = at(pos);
  if (b0 < 0x80) return 1;
  std::size_t len = 0;
  // Range of the second byte, narrowed below for some lead bytes; later bytes may be anything from
  // 80 to BF.
  unsigned lo = 0x80, hi = 0xBF;
  // C0 and C1 are left out since they could only begin overlong forms of ASCII.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    // E0 followed by less than A0 would be an overlong form of a shorter sequence.
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;  // no surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    if (b0 == 0xF0) lo = 0x90;
    // Beyond F4 8F the value would exceed U+10FFFF.
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  if (pos + len > s.size()) return 0;
  unsigned b1 = at(pos + 1);
  if (b1 < lo || b1 > hi) return 0;
  for (std::size_t i = 2; i < len; ++i) {
    unsigned b = at(pos + i);
    if (b < 0x80 || b > 0xBF) return 0;
  }
  return len;
}

// Length of the maximal ill-formed subpart at `pos`: the lead byte and the
// continuation bytes that could still have begun a valid sequence. The whole
// subpart becomes one U+FFFD.
std::size_t ill_formed_length(std::string_view s, std::size_t pos) {
  unsigned b0 = static_cast<unsigned char>(s[pos]);
  std::size_t want = (b0 >= 0xF0 && b0 <= 0xF4) ? 4 : (b0 >= 0xE0) ? 3 : (b0 >= 0xC2) ? 2 : 1;
  // The chain above gives 3 for F5 to FF, which begin no sequence.
  if (b0 > 0xF4) want = 1;
  unsigned lo = 0x80, hi = 0xBF;
  if (b0 == 0xE0) lo = 0xA0;
  if (b0 == 0xED) hi = 0x9F;
  if (b0 == 0xF0) lo = 0x90;
  if (b0 == 0xF4) hi = 0x8F;
  std::size_t n = 1;
  // E2 82 41 gives 2, leaving the 41 to be read as "A"; E0 80 gives 1, as 80 lies below A0.
  while (n < want && pos + n < s.size()) {
    unsigned b = static_cast<unsigned char>(s[pos + n]);
    if (n == 1 ? (b < lo || b > hi) : (b < 0x80 || b > 0xBF)) break;
    ++n;
  }
  return n;
}

}  // namespace

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
        hex_value(text[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      // The decoded byte is not looked at again: "%2541" becomes "%41", not "A".
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

bool is_well_formed_utf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    std::size_t len = sequence_length(text, i);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

std::string to_well_formed_utf8(std::string_view text) {
  if (is_well_formed_utf8(text)) return std::string(text);
  std::string out;
  out.reserve(text.size() + 8);
  for (std::size_t i = 0; i < text.size();) {
    std::size_t len = sequence_length(text, i);
    if (len == 0) {
      out += "\xEF\xBF\xBD";
      i += ill_formed_length(text, i);
    } else {
      out.append(text.substr(i, len));
      i += len;
    }
  }
  return out;
}

// `pos` must lie inside the text. An ill-formed sequence yields U+FFFD and moves one byte on, not
// past the whole subpart as in to_well_formed_utf8.
char32_t next_code_point(std::string_view s, std::size_t& pos) {
  auto b0 = static_cast<unsigned char>(s[pos]);
  std::size_t len = sequence_length(s, pos);
  if (len == 0) {
    ++pos;
    return 0xFFFD;
  }
  char32_t cp = len == 1 ? b0 : len == 2 ? (b0 & 0x1F) : len == 3 ? (b0 & 0x0F) : (b0 & 0x07);
  // Each further byte adds six bits: for E2 82 AC the value goes from 2 to hex 82 to hex 20AC, the
  // euro sign.
  for (std::size_t i = 1; i < len; ++i)
    cp = (cp << 6) | (static_cast<unsigned char>(s[pos + i]) & 0x3F);
  pos += len;
  return cp;
}

void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    // U+20AC splits into 2, 02 and 2C, written as E2 82 AC.
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace ivz
