/*
 * Appends the identifier to the platform's local data folder as a subfolder.
 */
#include "shell/data_directory.h"

#include "platform/folders.h"

namespace ivz {

std::filesystem::path app_data_directory(std::string_view identifier) {
  return platform::local_data_folder() / std::string(identifier);
}

}  // namespace ivz
