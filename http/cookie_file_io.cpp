/*
 * Reads the cookie file and creates its directory through the platform layer, adding the size
 * limit, the permissions and error texts that name the file.
 */
#include "http/cookie_file_io.h"

#include <optional>
#include <string>
#include <utility>

#include "platform/files.h"
#include "platform/path_text.h"

namespace ivz::http {

namespace fs = std::filesystem;

Result<void> create_private_directories(const fs::path& directory) {
  return platform::create_private_directory(directory, platform::kOwnerOnly);
}

// The outer Result reports a failed open; an empty optional inside it is passed on for the caller
// to handle.
Result<std::optional<std::string>> open_and_read_cookie_file(const fs::path& file) {
  auto read = platform::read_file_up_to(file, kMaxCookieFileBytes, platform::kOwnerReadWrite);
  if (!read) {
    return make_error("could not open the cookie file " + platform::utf8_path(file) + ": " +
                      read.error());
  }
  return std::move(*read);
}

Result<std::string> read_cookie_file(const fs::path& file) {
  auto read = platform::read_file_up_to(file, kMaxCookieFileBytes, std::nullopt);
  if (!read) {
    return make_error("could not open the cookie file " + platform::utf8_path(file) + ": " +
                      read.error());
  }
  // Here an empty optional is an error too, so callers get either the text or a message.
  if (!*read) return make_error("could not read the cookie file " + platform::utf8_path(file));
  return std::move(**read);
}

}  // namespace ivz::http
