#include "http/mime_type.h"

#include <algorithm>
#include <set>

#include "net/http_token.h"

namespace ivz::http {
namespace {

bool is_http_whitespace(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }

// https://mimesniff.spec.whatwg.org/#http-quoted-string-token-code-point
bool is_quoted_string_token_char(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte == '\t' || (byte >= 0x20 && byte != 0x7F);
}

std::string to_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
  }
  return out;
}

std::string_view trim_http_whitespace(std::string_view text) {
  while (!text.empty() && is_http_whitespace(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_http_whitespace(text.back())) text.remove_suffix(1);
  return text;
}

// Collects the code points up to (not including) any of `stops`.
std::string_view collect_until(std::string_view input, std::size_t& position,
                               std::string_view stops) {
  const std::size_t start = position;
  while (position < input.size() && stops.find(input[position]) == std::string_view::npos) {
    ++position;
  }
  return input.substr(start, position - start);
}

// https://fetch.spec.whatwg.org/#collect-an-http-quoted-string, with
// extract-value set: the unescaped value between the quotes.
std::string collect_quoted_value(std::string_view input, std::size_t& position) {
  std::string value;
  ++position;  // the opening quote
  while (true) {
    value += collect_until(input, position, "\"\\");
    if (position >= input.size()) break;
    const char quote_or_backslash = input[position++];
    if (quote_or_backslash == '\\') {
      if (position >= input.size()) {
        value += '\\';
        break;
      }
      value += input[position++];
    } else {
      break;
    }
  }
  return value;
}

// The parameter names already in the record, so that a name's first
// occurrence wins without a walk over the parameters for each new one. An
// ordered set: its look-up stays logarithmic whatever names the page picks,
// where a hash set degrades to a walk on names chosen to collide.
using ParameterNames = std::set<std::string, std::less<>>;

// True, and `name` noted, when no parameter of that name is in the record yet.
bool first_occurrence(ParameterNames& names, const std::string& name) {
  return names.insert(name).second;
}

bool all_quoted_string_token_chars(std::string_view text) {
  return std::all_of(text.begin(), text.end(), is_quoted_string_token_char);
}

}  // namespace

std::optional<MimeType> parse_mime_type(std::string_view text) {
  // 1.-2.
  const std::string_view input = trim_http_whitespace(text);
  std::size_t position = 0;
  // 3.-6. The type up to "/".
  const std::string_view type = collect_until(input, position, "/");
  if (!net::is_http_token(type) || position >= input.size()) return std::nullopt;
  ++position;
  // 7.-9. The subtype up to ";".
  std::string_view subtype = collect_until(input, position, ";");
  while (!subtype.empty() && is_http_whitespace(subtype.back())) subtype.remove_suffix(1);
  if (!net::is_http_token(subtype)) return std::nullopt;
  // 10.
  MimeType mime{to_lower(type), to_lower(subtype), {}};
  // 11. The parameters.
  ParameterNames names;
  while (position < input.size()) {
    ++position;  // ";"
    while (position < input.size() && is_http_whitespace(input[position])) ++position;
    std::string name = to_lower(collect_until(input, position, ";="));
    if (position < input.size()) {
      if (input[position] == ';') continue;
      ++position;  // "="
    }
    if (position >= input.size()) break;
    std::string value;
    if (input[position] == '"') {
      value = collect_quoted_value(input, position);
      collect_until(input, position, ";");
    } else {
      std::string_view raw = collect_until(input, position, ";");
      while (!raw.empty() && is_http_whitespace(raw.back())) raw.remove_suffix(1);
      if (raw.empty()) continue;
      value = std::string(raw);
    }
    // 11.10. Kept when the name is a token not seen before and the value
    // holds only quoted-string token code points.
    if (!name.empty() && net::is_http_token(name) && all_quoted_string_token_chars(value) &&
        first_occurrence(names, name)) {
      mime.parameters.emplace_back(std::move(name), std::move(value));
    }
  }
  return mime;
}

std::string serialize_mime_type(const MimeType& mime) {
  std::string out = mime.type + "/" + mime.subtype;
  for (const auto& [name, value] : mime.parameters) {
    out += ";" + name + "=";
    if (!value.empty() && net::is_http_token(value)) {
      out += value;
      continue;
    }
    out += '"';
    for (const char c : value) {
      if (c == '"' || c == '\\') out += '\\';
      out += c;
    }
    out += '"';
  }
  return out;
}

}  // namespace ivz::http
