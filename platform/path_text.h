// Paths as UTF-8 text, for messages and for the interfaces that take a path
// as std::string. On Windows, path::string() would go through the ANSI code
// page; u8string() is UTF-8 everywhere.
#pragma once

#include <filesystem>
#include <string>

namespace ivz::platform {

inline std::string utf8_path(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

inline std::filesystem::path path_from_utf8(const std::string& text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

}  // namespace ivz::platform
