/*
 * Environment variables decide both folders; the user's passwd entry and /tmp step in when they
 * give nothing usable.
 */
#include "platform/folders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include "base/check.h"

namespace ivz::platform {
namespace {

std::filesystem::path home_directory() {
  // An empty HOME counts as unset, or local_data_folder() would return the relative path
  // .local/share.
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  const passwd* entry = getpwuid(getuid());
  IVZ_CHECK(entry && entry->pw_dir, "the user has no home directory");
  return entry->pw_dir;
}

}  // namespace

std::filesystem::path local_data_folder() {
  // A relative XDG_DATA_HOME is invalid and ignored.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/') return xdg;
  return home_directory() / ".local" / "share";
}

Result<std::filesystem::path> temporary_folder() {
  std::error_code error;
  std::filesystem::path folder = std::filesystem::temp_directory_path(error);
  // The lookup fails when TMPDIR names no directory; /tmp then replaces it, so callers get no
  // error here.
  return error ? std::filesystem::path("/tmp") : folder;
}

}  // namespace ivz::platform
