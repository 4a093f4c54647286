#include "net/url_host.h"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "net/idna.h"
#include "net/url_text.h"

namespace ivz::net {
namespace {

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

bool is_forbidden_domain_code_point(unsigned char c) {
  return is_forbidden_host_code_point(c) || c < 0x20 || c == '%' || c == 0x7F;
}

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

// Parses one dotted part: decimal, octal with a leading "0", or hex with
// "0x". Values are clamped just above 2^32 so that overflow cannot wrap.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view input) {
  if (input.empty()) return std::nullopt;
  int radix = 10;
  if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
    input.remove_prefix(2);
    radix = 16;
  } else if (input.size() >= 2 && input[0] == '0') {
    input.remove_prefix(1);
    radix = 8;
  }
  if (input.empty()) return 0;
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

Result<std::string, UrlError> parse_ipv4(std::string_view input) {
  std::vector<std::string_view> parts = split_on_dots(input);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return UrlError::kInvalidIpv4;
  std::vector<std::uint64_t> numbers;
  for (std::string_view part : parts) {
    auto number = parse_ipv4_number(part);
    if (!number) return UrlError::kInvalidIpv4;
    numbers.push_back(*number);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return UrlError::kInvalidIpv4;
  }
  if (numbers.back() >= (std::uint64_t{1} << (8 * (5 - numbers.size())))) {
    return UrlError::kInvalidIpv4;
  }
  std::uint64_t address = numbers.back();
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    address += numbers[i] << (8 * (3 - i));
  }
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) {
    if (!out.empty()) out += '.';
    out += std::to_string((address >> shift) & 0xFF);
  }
  return out;
}

std::string serialize_ipv6(const std::array<std::uint16_t, 8>& pieces) {
  // The first longest run of two or more zero pieces is written as "::".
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

Result<std::string, UrlError> parse_opaque_host(std::string_view input) {
  for (char c : input) {
    if (is_forbidden_host_code_point(static_cast<unsigned char>(c))) {
      return UrlError::kInvalidDomainCharacter;
    }
  }
  std::string out;
  append_percent_encoded(out, input, EncodeSet::kC0Control);
  return out;
}

// Non-ASCII text, or a label starting with "xn--", needs the IDNA steps;
// anything else only needs lowercasing.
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

bool ends_in_a_number(std::string_view domain) {
  std::vector<std::string_view> parts = split_on_dots(domain);
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  std::string_view last = parts.back();
  if (!last.empty()) {
    bool all_digits = true;
    for (char c : last) all_digits = all_digits && is_ascii_digit(c);
    if (all_digits) return true;
  }
  return parse_ipv4_number(last).has_value();
}

std::optional<std::string> parse_ipv6(std::string_view input) {
  std::array<std::uint16_t, 8> address{};
  int piece_index = 0;
  int compress = -1;
  std::size_t p = 0;
  auto c = [&]() -> int { return p < input.size() ? static_cast<unsigned char>(input[p]) : -1; };
  if (c() == ':') {
    if (p + 1 >= input.size() || input[p + 1] != ':') return std::nullopt;
    p += 2;
    compress = ++piece_index;
  }
  while (c() != -1) {
    if (piece_index == 8) return std::nullopt;
    if (c() == ':') {
      if (compress != -1) return std::nullopt;
      ++p;
      compress = ++piece_index;
      continue;
    }
    unsigned value = 0;
    int length = 0;
    while (length < 4 && is_ascii_hex_digit(c())) {
      int ch = c();
      value = value * 16 +
              static_cast<unsigned>(is_ascii_digit(ch) ? ch - '0' : (ch | 0x20) - 'a' + 10);
      ++p;
      ++length;
    }
    if (c() == '.') {
      if (length == 0) return std::nullopt;
      p -= static_cast<std::size_t>(length);
      if (piece_index > 6) return std::nullopt;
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
      if (numbers_seen != 4) return std::nullopt;
      break;
    } else if (c() == ':') {
      ++p;
      if (c() == -1) return std::nullopt;
    } else if (c() != -1) {
      return std::nullopt;
    }
    address[piece_index] = static_cast<std::uint16_t>(value);
    ++piece_index;
  }
  if (compress != -1) {
    int swaps = piece_index - compress;
    piece_index = 7;
    while (piece_index != 0 && swaps > 0) {
      std::swap(address[piece_index], address[compress + swaps - 1]);
      --piece_index;
      --swaps;
    }
  } else if (piece_index != 8) {
    return std::nullopt;
  }
  return serialize_ipv6(address);
}

std::optional<std::string> domain_to_ascii(std::string_view domain) {
  if (!needs_idna(domain)) {
    std::string out(domain);
    ascii_lowercase(out);
    if (out.empty()) return std::nullopt;
    return out;
  }
  auto out = idna_to_ascii(std::string(domain));
  if (!out || out->empty()) return std::nullopt;
  return out;
}

Result<std::string, UrlError> parse_host(std::string_view input, bool is_opaque) {
  if (!input.empty() && input.front() == '[') {
    if (input.back() != ']') return UrlError::kInvalidIpv6;
    auto address = parse_ipv6(input.substr(1, input.size() - 2));
    if (!address) return UrlError::kInvalidIpv6;
    return "[" + *address + "]";
  }
  if (is_opaque) return parse_opaque_host(input);
  std::string domain = input.find('%') == std::string_view::npos
                           ? to_well_formed_utf8(input)
                           : to_well_formed_utf8(percent_decode(input));
  auto ascii_domain = domain_to_ascii(domain);
  if (!ascii_domain) return UrlError::kInvalidDomain;
  for (char c : *ascii_domain) {
    if (is_forbidden_domain_code_point(static_cast<unsigned char>(c))) {
      return UrlError::kInvalidDomainCharacter;
    }
  }
  if (ends_in_a_number(*ascii_domain)) return parse_ipv4(*ascii_domain);
  return std::move(*ascii_domain);
}

}  // namespace ivz::net
