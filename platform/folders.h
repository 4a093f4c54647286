// The per-user folders the client keeps its files in: the local data folder
// (the web view's profile, the cookie file) and the temporary folder (the
// updater's working directories).
#pragma once

#include <filesystem>

#include "base/result.h"

namespace ivz::platform {

// $XDG_DATA_HOME when it is an absolute path, else ~/.local/share.
std::filesystem::path local_data_folder();

// The system's temporary folder: $TMPDIR, else /tmp. On Windows the one
// GetTempPathW names (TMP, else TEMP, else the profile); an error, never an
// exception, when that path is longer than MAX_PATH.
Result<std::filesystem::path> temporary_folder();

}  // namespace ivz::platform
