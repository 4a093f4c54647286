// Where the application keeps its per-user data: the web view's profile and
// the cookie file live in <local data folder>/<identifier>.
#pragma once

#include <filesystem>
#include <string_view>

namespace ivz {

// $XDG_DATA_HOME when it is an absolute path, else ~/.local/share.
std::filesystem::path local_data_folder();

std::filesystem::path app_data_directory(std::string_view identifier);

}  // namespace ivz
