/*
 * Fills the variables of an endpoint by plain text replacement in its serialised URL, then parses
 * the text again. Values go in unchanged, so a version has to pass through encode_version_for_url
 * first.
 */
#include "update/check_url.h"

#include <array>
#include <utility>

namespace ivz {
namespace {

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  // The search resumes behind the inserted text, so a value that contains the pattern is not
  // expanded again and the loop ends.
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

}  // namespace

std::string encode_version_for_url(std::string_view version) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  for (const char c : version) {
    // A plain char may be negative; unsigned keeps the shift below within 0 to 15, the digits of
    // kHex.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F || byte == '+' || byte >= 0x80) {
      encoded += '%';
      encoded += kHex[byte >> 4];
      encoded += kHex[byte & 0x0F];
    } else {
      encoded += c;
    }
  }
  return encoded;
}

Result<net::Url> endpoint_for_check(const net::Url& endpoint, const TemplateValues& values) {
  const std::array<std::pair<std::string_view, const std::string*>, 4> variables{{
      {"current_version", &values.current_version},
      {"target", &values.target},
      {"arch", &values.arch},
      {"bundle_type", &values.bundle_type},
  }};
  std::string text = endpoint.href();
  for (const auto& [name, value] : variables) {
    replace_all(text, "%7B%7B" + std::string(name) + "%7D%7D", *value);
  }
  for (const auto& [name, value] : variables) {
    replace_all(text, "{{" + std::string(name) + "}}", *value);
  }
  return net::parse_url_or_error(text);
}

}  // namespace ivz
