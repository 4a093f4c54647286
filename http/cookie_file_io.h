// The file system side of the cookie file: the private data directory, the
// start-up read, and replacing the file so that a crash mid-write leaves the
// previous file whole.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "http/cookie_file.h"

namespace ivz::http {

inline constexpr std::string_view kCookieFileName = ".cookies";

// Creates `directory` and its missing parents with mode 0700.
Result<void> create_private_directories(const std::filesystem::path& directory);

// Opens the cookie file in append mode, creating it empty (mode 0600) when
// there is none, so that opening never truncates it, and reads it whole. An
// error when the file cannot be opened; nothing when a read fails or the file
// is over kMaxCookieFileBytes.
Result<std::optional<std::string>> open_and_read_cookie_file(const std::filesystem::path& file);

// Reads an existing file whole; an error when it cannot be read or is over
// kMaxCookieFileBytes.
Result<std::string> read_cookie_file(const std::filesystem::path& file);

}  // namespace ivz::http
