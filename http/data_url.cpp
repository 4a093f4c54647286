#include "http/data_url.h"

#include "base/utf8.h"
#include "http/base64.h"
#include "http/mime_type.h"

namespace ivz::http {
namespace {

bool is_ascii_whitespace(char c) {
  return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

std::string_view strip_ascii_whitespace(std::string_view text) {
  while (!text.empty() && is_ascii_whitespace(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_ascii_whitespace(text.back())) text.remove_suffix(1);
  return text;
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }

// Step 11: a MIME type ending in ";", spaces, then "base64" (any case). On a
// match `mime_type` loses that ending.
bool take_base64_suffix(std::string_view& mime_type) {
  constexpr std::string_view kBase64 = "base64";
  if (mime_type.size() < kBase64.size()) return false;
  const std::string_view tail = mime_type.substr(mime_type.size() - kBase64.size());
  for (std::size_t i = 0; i < kBase64.size(); ++i) {
    if (lower(tail[i]) != kBase64[i]) return false;
  }
  std::string_view rest = mime_type.substr(0, mime_type.size() - kBase64.size());
  while (rest.ends_with(' ')) rest.remove_suffix(1);
  if (!rest.ends_with(';')) return false;
  rest.remove_suffix(1);
  mime_type = rest;
  return true;
}

// The URL serialiser with "exclude fragment" set.
std::string serialize_without_fragment(const net::Url& url) {
  std::string href = url.href();
  if (const auto& fragment = url.record().fragment) href.resize(href.size() - fragment->size() - 1);
  return href;
}

}  // namespace

Result<DataUrlContent> process_data_url(const net::Url& url) {
  // 1.-3.
  if (url.record().scheme != "data") return make_error(kDataUrlProcessError);
  const std::string serialized = serialize_without_fragment(url);
  std::string_view input = serialized;
  input.remove_prefix(std::string_view("data:").size());
  // 4.-8. The MIME type up to the first ",", then the encoded body.
  const auto comma = input.find(',');
  if (comma == std::string_view::npos) return make_error(kDataUrlProcessError);
  std::string_view mime_type = strip_ascii_whitespace(input.substr(0, comma));
  // 9.-10. The body's bytes.
  const std::string decoded = percent_decode(input.substr(comma + 1));
  std::vector<std::uint8_t> body(decoded.begin(), decoded.end());
  // 11. A base64 body (isomorphic decoding keeps the bytes as they are).
  if (take_base64_suffix(mime_type)) {
    auto bytes = forgiving_base64_decode(decoded);
    if (!bytes) return make_error(kDataUrlDecodeError);
    body = std::move(*bytes);
  }
  // 12.-15.
  std::string mime_text(mime_type);
  if (mime_text.starts_with(';')) mime_text.insert(0, "text/plain");
  auto record = parse_mime_type(mime_text);
  if (!record) record = MimeType{"text", "plain", {{"charset", "US-ASCII"}}};
  return DataUrlContent{serialize_mime_type(*record), std::move(body)};
}

}  // namespace ivz::http
