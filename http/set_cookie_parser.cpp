// https://www.rfc-editor.org/rfc/rfc6265#section-5.2
#include "http/set_cookie_parser.h"

#include <limits>

#include "base/utf8.h"
#include "http/cookie_date.h"

namespace ivz::http {
namespace {

bool is_wsp(char c) { return c == ' ' || c == '\t'; }

std::string_view trim_wsp(std::string_view text) {
  while (!text.empty() && is_wsp(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_wsp(text.back())) text.remove_suffix(1);
  return text;
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Control characters other than HTAB cannot go back into a Cookie header line.
bool has_control_character(std::string_view text) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte < 0x20 && byte != '\t') || byte == 0x7F) return true;
  }
  return false;
}

// 5.2.2: a "-" or digit, then digits only; out-of-range values saturate.
std::optional<std::int64_t> parse_delta_seconds(std::string_view value) {
  if (value.empty()) return {};
  const bool negative = value.front() == '-';
  if (!negative && (value.front() < '0' || value.front() > '9')) return {};
  std::string_view digits = negative ? value.substr(1) : value;
  if (digits.empty()) return {};
  std::int64_t magnitude = 0;
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  for (const char c : digits) {
    if (c < '0' || c > '9') return {};
    const int digit = c - '0';
    magnitude = magnitude > (kMax - digit) / 10 ? kMax : magnitude * 10 + digit;
  }
  if (!negative) return magnitude;
  return magnitude == kMax ? std::numeric_limits<std::int64_t>::min() : -magnitude;
}

std::optional<SameSite> parse_same_site(std::string_view value) {
  if (equals_ignoring_case(value, "Strict")) return SameSite::kStrict;
  if (equals_ignoring_case(value, "Lax")) return SameSite::kLax;
  if (equals_ignoring_case(value, "None")) return SameSite::kNone;
  return {};
}

// Steps 5.2.1 to 5.2.6 for one cookie-av; an attribute the jar does not know,
// or a value it rejects, leaves the cookie as it was.
void apply_attribute(std::string_view name, std::string_view value, RawCookie& cookie) {
  if (value.size() > kMaxAttributeValueBytes) return;
  if (equals_ignoring_case(name, "Expires")) {
    if (auto date = parse_cookie_date(value)) cookie.expires = *date;
  } else if (equals_ignoring_case(name, "Max-Age")) {
    if (auto seconds = parse_delta_seconds(value)) cookie.max_age = *seconds;
  } else if (equals_ignoring_case(name, "Domain")) {
    // An empty Domain is ignored. The leading dot and case are dealt with
    // when the cookie is stored; the attribute is kept as written.
    if (!value.empty()) cookie.domain = std::string(value);
  } else if (equals_ignoring_case(name, "Path")) {
    // A Path that does not start with "/" means the default path, as if the
    // attribute were absent.
    if (!value.empty() && value.front() == '/') {
      cookie.path = std::string(value);
    } else {
      cookie.path.reset();
    }
  } else if (equals_ignoring_case(name, "Secure")) {
    cookie.secure = true;
  } else if (equals_ignoring_case(name, "HttpOnly")) {
    cookie.http_only = true;
  } else if (equals_ignoring_case(name, "SameSite")) {
    if (auto same_site = parse_same_site(value)) cookie.same_site = *same_site;
  } else if (equals_ignoring_case(name, "Partitioned")) {
    cookie.partitioned = true;
  }
}

}  // namespace

std::optional<RawCookie> parse_set_cookie(std::string_view set_cookie_string) {
  if (!is_well_formed_utf8(set_cookie_string)) return {};
  // Step 1: the name-value pair runs to the first ";".
  const std::size_t semicolon = set_cookie_string.find(';');
  const std::string_view name_value_pair = set_cookie_string.substr(0, semicolon);
  std::string_view unparsed_attributes = semicolon == std::string_view::npos
                                             ? std::string_view()
                                             : set_cookie_string.substr(semicolon);
  // Step 2: without "=" the whole string is ignored.
  const std::size_t equals = name_value_pair.find('=');
  if (equals == std::string_view::npos) return {};
  // Steps 3 and 4: split at the first "=" and trim.
  const std::string_view name = trim_wsp(name_value_pair.substr(0, equals));
  const std::string_view value = trim_wsp(name_value_pair.substr(equals + 1));
  // Step 5: an empty name is ignored.
  if (name.empty()) return {};
  if (has_control_character(name) || has_control_character(value)) return {};
  if (name.size() + value.size() > kMaxNameValueBytes) return {};
  RawCookie cookie;
  cookie.name = std::string(name);
  cookie.value = std::string(value);

  // The attributes: each runs from a ";" to the next one.
  while (!unparsed_attributes.empty()) {
    unparsed_attributes.remove_prefix(1);  // the ";"
    const std::size_t next = unparsed_attributes.find(';');
    const std::string_view cookie_av = unparsed_attributes.substr(0, next);
    unparsed_attributes =
        next == std::string_view::npos ? std::string_view() : unparsed_attributes.substr(next);
    const std::size_t av_equals = cookie_av.find('=');
    const std::string_view attribute_name = trim_wsp(cookie_av.substr(0, av_equals));
    const std::string_view attribute_value = av_equals == std::string_view::npos
                                                 ? std::string_view()
                                                 : trim_wsp(cookie_av.substr(av_equals + 1));
    apply_attribute(attribute_name, attribute_value, cookie);
  }
  return cookie;
}

}  // namespace ivz::http
