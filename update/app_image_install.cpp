/*
 * Puts a new AppImage in the place of the running one, handing its bytes and the old file's mode
 * to the atomic file replacement.
 */
#include "update/app_image_install.h"

#include <string>

#include "platform/files.h"

namespace ivz {

Result<void> replace_app_image(const std::filesystem::path& running,
                               std::span<const std::uint8_t> bytes,
                               const std::function<void()>& before_rename) {
  const std::string failure = "cannot replace the AppImage " + running.string() + ": ";
  // Read first, so a failure here leaves nothing written.
  const auto mode = platform::regular_file_mode(running);
  if (!mode) return make_error(failure + mode.error());
  auto replaced = platform::replace_file_atomically(running, bytes, *mode, before_rename);
  if (!replaced) return make_error(failure + replaced.error());
  return {};
}

}  // namespace ivz
