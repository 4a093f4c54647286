#include "update/app_image_install.h"

#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "platform/files.h"
#include "platform/os_error.h"

namespace ivz {

Result<void> replace_app_image(const std::filesystem::path& running,
                               std::span<const std::uint8_t> bytes,
                               const std::function<void()>& before_rename) {
  const std::string failure = "cannot replace the AppImage " + running.string() + ": ";
  struct stat old_file {};
  if (::stat(running.c_str(), &old_file) != 0) {
    return make_error(failure + platform::os_error_text(errno));
  }
  if (!S_ISREG(old_file.st_mode)) return make_error(failure + "not a regular file");
  const platform::FileMode mode = old_file.st_mode & 07777;
  auto replaced = platform::replace_file_atomically(running, bytes, mode, before_rename);
  if (!replaced) return make_error(failure + replaced.error());
  return {};
}

}  // namespace ivz
