// The new directory an installation writes its installer into, in the
// system's temporary folder, readable only by this user. It stays behind when
// the installer starts.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace ivz {

// Six random characters from A-Z, a-z and 0-9.
std::string random_directory_suffix();

// Creates "<parent>/<product>-<version>-updater-XXXXXX"; a name already taken
// is retried with a fresh suffix.
Result<std::filesystem::path> make_updater_directory(
    const std::filesystem::path& parent, std::string_view product_name, std::string_view version,
    const std::function<std::string()>& suffix = random_directory_suffix);

}  // namespace ivz
