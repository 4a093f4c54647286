// Operating-system failures as one text: the system's message, then
// " (os error N)".
#pragma once

#include <cstring>
#include <string>
#include <system_error>

namespace ivz::platform {

inline std::string os_error_text(int code) {
  return std::system_category().message(code) + " (os error " + std::to_string(code) + ")";
}

inline std::string os_error_text(const std::error_code& error) {
  return error.category() == std::system_category() || error.category() == std::generic_category()
             ? os_error_text(error.value())
             : error.message();
}

}  // namespace ivz::platform
