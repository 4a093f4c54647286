// MIME type records of the MIME Sniffing standard: parsing and serialising,
// as the data: URL processor needs them.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ivz::http {

struct MimeType {
  std::string type;     // lower case
  std::string subtype;  // lower case
  // Names in lower case, in order of first occurrence; values as given.
  std::vector<std::pair<std::string, std::string>> parameters;
};

// https://mimesniff.spec.whatwg.org/#parse-a-mime-type
std::optional<MimeType> parse_mime_type(std::string_view input);

// https://mimesniff.spec.whatwg.org/#serialize-a-mime-type
std::string serialize_mime_type(const MimeType& mime);

}  // namespace ivz::http
