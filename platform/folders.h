// The per-user folders the client keeps its files in: the local data folder
// (the web view's profile, the cookie file) and the temporary folder (the
// updater's working directories).
#pragma once

#include <filesystem>

namespace ivz::platform {

// $XDG_DATA_HOME when it is an absolute path, else ~/.local/share.
std::filesystem::path local_data_folder();

// The system's temporary folder ($TMPDIR, else /tmp).
std::filesystem::path temporary_folder();

}  // namespace ivz::platform
