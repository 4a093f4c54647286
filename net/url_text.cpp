#include "net/url_text.h"

namespace ivz::net {
namespace {

// The ASCII part of https://url.spec.whatwg.org/#query-percent-encode-set.
bool in_query_set(unsigned char b) {
  return b == ' ' || b == '"' || b == '#' || b == '<' || b == '>';
}

// https://url.spec.whatwg.org/#path-percent-encode-set: the query set and
// "?", "^", "`", "{", "}".
bool in_path_set(unsigned char b) {
  return in_query_set(b) || b == '?' || b == '^' || b == '`' || b == '{' || b == '}';
}

// https://url.spec.whatwg.org/#userinfo-percent-encode-set: the path set and
// "/", ":", ";", "=", "@", "[" to "^", "|".
bool in_userinfo_set(unsigned char b) {
  return in_path_set(b) || b == '/' || b == ':' || b == ';' || b == '=' || b == '@' ||
         (b >= '[' && b <= '^') || b == '|';
}

}  // namespace

bool in_encode_set(unsigned char b, EncodeSet set) {
  // https://url.spec.whatwg.org/#c0-control-percent-encode-set: "C0 controls
  // and all code points greater than U+007E (~)", which every set holds.
  if (b < 0x20 || b > 0x7E) return true;
  switch (set) {
    case EncodeSet::kC0Control:
      return false;
    case EncodeSet::kFragment:
      // https://url.spec.whatwg.org/#fragment-percent-encode-set
      return b == ' ' || b == '"' || b == '<' || b == '>' || b == '`';
    case EncodeSet::kQuery:
      return in_query_set(b);
    case EncodeSet::kSpecialQuery:
      // https://url.spec.whatwg.org/#special-query-percent-encode-set
      return in_query_set(b) || b == '\'';
    case EncodeSet::kPath:
      return in_path_set(b);
    case EncodeSet::kUserinfo:
      return in_userinfo_set(b);
    case EncodeSet::kComponent:
      // https://url.spec.whatwg.org/#component-percent-encode-set
      return in_userinfo_set(b) || (b >= '$' && b <= '&') || b == '+' || b == ',';
  }
  return true;
}

// UTF-8 percent-encode, byte by byte: a byte in the set becomes "%" and two
// upper-case hex digits (https://url.spec.whatwg.org/#percent-encode).
void append_percent_encoded(std::string& out, std::string_view text, EncodeSet set) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (char ch : text) {
    auto b = static_cast<unsigned char>(ch);
    if (in_encode_set(b, set)) {
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 0xF];
    } else {
      out += ch;
    }
  }
}

void ascii_lowercase(std::string& text) {
  for (char& c : text) c = ascii_lower(c);
}

}  // namespace ivz::net
