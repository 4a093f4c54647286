// Content types of the app scheme's answers: from the file's leading bytes
// (a constant table of file signatures) and, failing that, from its name.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace ivz {

// The first signature of the table that the content starts with, if any.
std::optional<std::string_view> sniff_content_type(std::span<const std::uint8_t> content);

// By the extension after the last "." of the name; "text/html" for unknown
// extensions and "application/octet-stream" for a name without ".".
std::string_view content_type_by_extension(std::string_view name);

// The served type: ".svg" names by extension; otherwise the sniffed type,
// unless it is "text/plain" or nothing matched, when the extension decides.
std::string_view content_type_for(std::string_view name, std::span<const std::uint8_t> content);

}  // namespace ivz
