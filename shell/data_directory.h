// Where the application keeps its per-user data: the web view's profile and
// the cookie file live in <local data folder>/<identifier>.
#pragma once

#include <filesystem>
#include <string_view>

namespace ivz {

std::filesystem::path app_data_directory(std::string_view identifier);

}  // namespace ivz
