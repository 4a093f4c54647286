/*
 * Builds and recognises the temporary names of a replacement; both directions share one mark and
 * one length, so they must change together.
 */
#include "platform/replacement_names.h"

#include <string_view>

#include "platform/path_text.h"

namespace ivz::platform {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kReplacementMark = ".tmp-";
constexpr std::size_t kUniqueLength = 6;

fs::path directory_of(const fs::path& file) {
  return file.has_parent_path() ? file.parent_path() : fs::path(".");
}

}  // namespace

std::string replacement_name_template(const fs::path& file) {
  return utf8_path(directory_of(file) / file.filename()) + std::string(kReplacementMark) +
         std::string(kUniqueLength, 'X');
}

// For "a.txt", "a.txt.tmp-x1Y2z3" matches and "a.txt.tmp-x1" does not. The six characters are
// counted as UTF-8 bytes and may be anything.
bool is_replacement_name(const fs::path& name, const fs::path& file) {
  const std::string prefix = utf8_path(file.filename()) + std::string(kReplacementMark);
  const std::string text = utf8_path(name);
  return text.size() == prefix.size() + kUniqueLength && text.starts_with(prefix);
}

}  // namespace ivz::platform
