// The names a replacement gives its own files beside the file it replaces:
// "<file name>.tmp-" and six characters. The clean-up removes exactly these,
// so every file a replacement makes, on any system, bears such a name.
#pragma once

#include <filesystem>
#include <string>

namespace ivz::platform {

// "<directory of file>/<file name>.tmp-XXXXXX" as UTF-8, the template
// NewFile::create_unique fills in.
std::string replacement_name_template(const std::filesystem::path& file);

// Whether `name` (a file name, no directory) is one of `file`'s replacement
// names.
bool is_replacement_name(const std::filesystem::path& name, const std::filesystem::path& file);

}  // namespace ivz::platform
