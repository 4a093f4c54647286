#include "net/url_host.h"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "net/idna.h"
#include "net/url_text.h"

namespace ivz::net {
namespace {

// https://url.spec.whatwg.org/#forbidden-host-code-point
bool is_forbidden_host_code_point(unsigned char c) {
  switch (c) {
    case 0x00:
    case '\t':
    case '\n':
    case '\r':
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|':
      return true;
    default:
      return false;
  }
}

// https://url.spec.whatwg.org/#forbidden-domain-code-point: "a forbidden host
// code point, a C0 control, U+0025 (%), or U+007F DELETE".
bool is_forbidden_domain_code_point(unsigned char c) {
  return is_forbidden_host_code_point(c) || c < 0x20 || c == '%' || c == 0x7F;
}

// "Strictly splitting" on U+002E (.): every dot ends a part, so "a." gives
// "a" and "".
std::vector<std::string_view> split_on_dots(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    std::size_t dot = text.find('.', start);
    if (dot == std::string_view::npos) {
      parts.push_back(text.substr(start));
      return parts;
    }
    parts.push_back(text.substr(start, dot - start));
    start = dot + 1;
  }
}

// https://url.spec.whatwg.org/#ipv4-number-parser: one dotted part, decimal,
// octal with a leading "0", or hex with "0x". The validation-error flag of the
// standard's result is not kept. Values are clamped just above 2^32 so that
// overflow cannot wrap; any value that large fails the IPv4 parser anyway.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view input) {
  // 1. "If input is the empty string, then return failure."
  if (input.empty()) return std::nullopt;
  // 3. "Let R be 10."
  int radix = 10;
  if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
    // 4. "0x" or "0X": remove them, R is 16.
    input.remove_prefix(2);
    radix = 16;
  } else if (input.size() >= 2 && input[0] == '0') {
    // 5. A leading "0" with more after it: remove it, R is 8.
    input.remove_prefix(1);
    radix = 8;
  }
  // 6. "If input is the empty string, then return (0, true)."
  if (input.empty()) return 0;
  // 7 and 8. Every code point must be a radix-R digit; the value in radix R.
  std::uint64_t value = 0;
  for (char c : input) {
    int digit = -1;
    if (is_ascii_digit(c))
      digit = c - '0';
    else if (radix == 16 && is_ascii_hex_digit(c))
      digit = (c | 0x20) - 'a' + 10;
    if (digit < 0 || digit >= radix) return std::nullopt;
    value = value * static_cast<unsigned>(radix) + static_cast<unsigned>(digit);
    if (value > (std::uint64_t{1} << 33)) value = std::uint64_t{1} << 33;
  }
  return value;
}

// https://url.spec.whatwg.org/#concept-ipv4-parser, returning the address
// already serialised (https://url.spec.whatwg.org/#concept-ipv4-serializer),
// the form the URL record keeps.
Result<std::string, UrlError> parse_ipv4(std::string_view input) {
  // 1. "Let parts be the result of strictly splitting input on U+002E (.)."
  std::vector<std::string_view> parts = split_on_dots(input);
  // 2. A last empty part (a trailing dot) is removed when there are others.
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  // 4. More than 4 parts: failure.
  if (parts.size() > 4) return UrlError::kInvalidIpv4;
  // 5 and 6. Each part through the IPv4 number parser; one failure fails all.
  std::vector<std::uint64_t> numbers;
  for (std::string_view part : parts) {
    auto number = parse_ipv4_number(part);
    if (!number) return UrlError::kInvalidIpv4;
    numbers.push_back(*number);
  }
  // 8. "If any but the last item in numbers is greater than 255, then return
  // failure."
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return UrlError::kInvalidIpv4;
  }
  // 9. "If the last item in numbers is greater than or equal to
  // 256^(5 - numbers's size), then return failure."
  if (numbers.back() >= (std::uint64_t{1} << (8 * (5 - numbers.size())))) {
    return UrlError::kInvalidIpv4;
  }
  // 10 to 13. The last number, plus each earlier one times 256^(3 - counter).
  std::uint64_t address = numbers.back();
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    address += numbers[i] << (8 * (3 - i));
  }
  // The IPv4 serializer: four decimal numbers, most significant first, joined
  // by ".".
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) {
    if (!out.empty()) out += '.';
    out += std::to_string((address >> shift) & 0xFF);
  }
  return out;
}

// https://url.spec.whatwg.org/#concept-ipv6-serializer
std::string serialize_ipv6(const std::array<std::uint16_t, 8>& pieces) {
  // 2. https://url.spec.whatwg.org/#find-the-ipv6-address-compressed-piece-index:
  // the first longest run of two or more zero pieces is written as "::".
  int best_start = -1, best_len = 1;
  for (int i = 0; i < 8;) {
    if (pieces[i] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && pieces[j] == 0) ++j;
    if (j - i > best_len) {
      best_start = i;
      best_len = j - i;
    }
    i = j;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  // 4. For each piece: at the compressed one, "::" if it is the first piece
  // and ":" otherwise, and the zero pieces after it are skipped; any other
  // piece in shortest lowercase hex, followed by ":" unless it is the last.
  for (int i = 0; i < 8; ++i) {
    if (i == best_start) {
      out += i == 0 ? "::" : ":";
      i += best_len - 1;
      continue;
    }
    std::uint16_t v = pieces[i];
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
      int digit = (v >> shift) & 0xF;
      if (digit || started || shift == 0) {
        out += kHex[digit];
        started = true;
      }
    }
    if (i != 7) out += ':';
  }
  return out;
}

// https://url.spec.whatwg.org/#concept-opaque-host-parser (steps 2 and 3 are
// validation errors only).
Result<std::string, UrlError> parse_opaque_host(std::string_view input) {
  // 1. "If input contains a forbidden host code point, host-invalid-code-point
  // validation error, return failure."
  for (char c : input) {
    if (is_forbidden_host_code_point(static_cast<unsigned char>(c))) {
      return UrlError::kInvalidDomainCharacter;
    }
  }
  // 4. "Return the result of running UTF-8 percent-encode on input using the
  // C0 control percent-encode set."
  std::string out;
  append_percent_encoded(out, input, EncodeSet::kC0Control);
  return out;
}

// Which domains the domain parser hands to Unicode ToASCII: non-ASCII text, or
// a label starting with "xn--" (ToASCII checks that the label decodes to a
// valid one); any other domain only needs lowercasing, which is what ToASCII
// would give it. The standard's current text lowercases every ASCII domain,
// "xn--" labels included; the hosts where libidn2 refuses such a label are
// the skipped cases of tests/net/url_test.cpp.
bool needs_idna(std::string_view domain) {
  bool label_start = true;
  for (std::size_t i = 0; i < domain.size(); ++i) {
    char c = domain[i];
    if (static_cast<unsigned char>(c) >= 0x80) return true;
    if (label_start && i + 3 < domain.size() && ascii_lower(c) == 'x' &&
        ascii_lower(domain[i + 1]) == 'n' && domain[i + 2] == '-' && domain[i + 3] == '-') {
      return true;
    }
    label_start = c == '.';
  }
  return false;
}

}  // namespace

// https://url.spec.whatwg.org/#ends-in-a-number-checker
bool ends_in_a_number(std::string_view domain) {
  // 2. "Let parts be the result of strictly splitting input on U+002E (.)."
  std::vector<std::string_view> parts = split_on_dots(domain);
  // 3. "If the last item in parts is the empty string", remove it. (The
  // standard asserts a non-empty input; "" or "." ends in no number.)
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  // 4. "Let last be the last item in parts."
  std::string_view last = parts.back();
  // 5. "If last is not the empty string and contains only ASCII digits, then
  // return true."
  if (!last.empty()) {
    bool all_digits = true;
    for (char c : last) all_digits = all_digits && is_ascii_digit(c);
    if (all_digits) return true;
  }
  // 6 and 7. True when last parses as an IPv4 number ("0x" and hex digits).
  return parse_ipv4_number(last).has_value();
}

// https://url.spec.whatwg.org/#concept-ipv6-parser, returning the address
// serialised. `compress` is -1 for the standard's null, `p` is its pointer.
std::optional<std::string> parse_ipv6(std::string_view input) {
  // 1 to 4. Eight zero pieces, pieceIndex 0, compress null, pointer at 0.
  std::array<std::uint16_t, 8> address{};
  int piece_index = 0;
  int compress = -1;
  std::size_t p = 0;
  auto c = [&]() -> int { return p < input.size() ? static_cast<unsigned char>(input[p]) : -1; };
  // 5. A leading ":" must be "::": skip it, and compress at the next piece.
  if (c() == ':') {
    if (p + 1 >= input.size() || input[p + 1] != ':') return std::nullopt;
    p += 2;
    compress = ++piece_index;
  }
  // 6. "While c is not the EOF code point":
  while (c() != -1) {
    // 6.1. "If pieceIndex is 8, IPv6-too-many-pieces validation error, return
    // failure."
    if (piece_index == 8) return std::nullopt;
    // 6.2. A ":" here is a second "::" (failure if compress is set already) or
    // the first one: compress at the next piece, and continue.
    if (c() == ':') {
      if (compress != -1) return std::nullopt;
      ++p;
      compress = ++piece_index;
      continue;
    }
    // 6.3 and 6.4. Up to four hex digits make value.
    unsigned value = 0;
    int length = 0;
    while (length < 4 && is_ascii_hex_digit(c())) {
      int ch = c();
      value = value * 16 +
              static_cast<unsigned>(is_ascii_digit(ch) ? ch - '0' : (ch | 0x20) - 'a' + 10);
      ++p;
      ++length;
    }
    // 6.5. "If c is U+002E (.)": the digits were the start of an IPv4 address
    // in the last two pieces.
    if (c() == '.') {
      // 6.5.1 to 6.5.3. Digits must come first; go back over them; at most six
      // pieces may come before.
      if (length == 0) return std::nullopt;
      p -= static_cast<std::size_t>(length);
      if (piece_index > 6) return std::nullopt;
      // 6.5.4 and 6.5.5. Four decimal numbers, each at most 255, no leading
      // zero, separated by ".", filling two pieces.
      int numbers_seen = 0;
      while (c() != -1) {
        int ipv4_piece = -1;
        if (numbers_seen > 0) {
          if (c() == '.' && numbers_seen < 4)
            ++p;
          else
            return std::nullopt;
        }
        if (!is_ascii_digit(c())) return std::nullopt;
        while (is_ascii_digit(c())) {
          int number = c() - '0';
          if (ipv4_piece == -1)
            ipv4_piece = number;
          else if (ipv4_piece == 0)
            return std::nullopt;
          else
            ipv4_piece = ipv4_piece * 10 + number;
          if (ipv4_piece > 255) return std::nullopt;
          ++p;
        }
        address[piece_index] =
            static_cast<std::uint16_t>(address[piece_index] * 0x100 + ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece_index;
      }
      // 6.5.6 and 6.5.7. "If numbersSeen is not 4", failure; otherwise break.
      if (numbers_seen != 4) return std::nullopt;
      break;
    } else if (c() == ':') {
      // 6.6. A ":" after a piece: skip it; it may not end the input.
      ++p;
      if (c() == -1) return std::nullopt;
    } else if (c() != -1) {
      // 6.7. "Otherwise, if c is not the EOF code point,
      // IPv6-invalid-code-point validation error, return failure."
      return std::nullopt;
    }
    // 6.9 and 6.10. "Set address[pieceIndex] to value." "Increase pieceIndex
    // by 1."
    address[piece_index] = static_cast<std::uint16_t>(value);
    ++piece_index;
  }
  // 7. With a compress: the pieces after it move to the end of the address.
  if (compress != -1) {
    int swaps = piece_index - compress;
    piece_index = 7;
    while (piece_index != 0 && swaps > 0) {
      std::swap(address[piece_index], address[compress + swaps - 1]);
      --piece_index;
      --swaps;
    }
  } else if (piece_index != 8) {
    // 8. No compress and fewer than eight pieces: failure.
    return std::nullopt;
  }
  return serialize_ipv6(address);
}

// https://url.spec.whatwg.org/#concept-domain-to-ascii (the domain parser,
// beStrict false), but for its last check: the forbidden domain code points
// are checked by parse_host.
std::optional<std::string> domain_to_ascii(std::string_view domain) {
  // 5. An ASCII domain is lowercased (see needs_idna for "xn--" labels).
  if (!needs_idna(domain)) {
    std::string out(domain);
    ascii_lowercase(out);
    if (out.empty()) return std::nullopt;
    return out;
  }
  // 6. Otherwise Unicode ToASCII with beStrict false (net/idna.h); failure is
  // failure. 7. "If result is the empty string, then return failure."
  auto out = idna_to_ascii(std::string(domain));
  if (!out || out->empty()) return std::nullopt;
  return out;
}

// https://url.spec.whatwg.org/#concept-host-parser
Result<std::string, UrlError> parse_host(std::string_view input, bool is_opaque) {
  // 1. "If input starts with U+005B ([)": it must end with "]", and what is
  // between goes to the IPv6 parser.
  if (!input.empty() && input.front() == '[') {
    if (input.back() != ']') return UrlError::kInvalidIpv6;
    auto address = parse_ipv6(input.substr(1, input.size() - 2));
    if (!address) return UrlError::kInvalidIpv6;
    return "[" + *address + "]";
  }
  // 2. "If isOpaque is true, then return the result of opaque-host parsing
  // input."
  if (is_opaque) return parse_opaque_host(input);
  // 5. "Let domain be the result of running UTF-8 decode without BOM on the
  // percent-decoding of input." (Without a "%" there is nothing to decode.)
  std::string domain = input.find('%') == std::string_view::npos
                           ? to_well_formed_utf8(input)
                           : to_well_formed_utf8(percent_decode(input));
  // 6 and 7. "Let asciiDomain be the result of running domain parser with
  // domain and false." Failure is failure.
  auto ascii_domain = domain_to_ascii(domain);
  if (!ascii_domain) return UrlError::kInvalidDomain;
  // The domain parser's step 8: "If result contains a forbidden domain code
  // point, then return failure."
  for (char c : *ascii_domain) {
    if (is_forbidden_domain_code_point(static_cast<unsigned char>(c))) {
      return UrlError::kInvalidDomainCharacter;
    }
  }
  // 8. "If asciiDomain ends in a number", return the result of IPv4 parsing
  // it.
  if (ends_in_a_number(*ascii_domain)) return parse_ipv4(*ascii_domain);
  // 9. "Return asciiDomain."
  return std::move(*ascii_domain);
}

}  // namespace ivz::net
