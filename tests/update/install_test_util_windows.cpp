// The helpers of the installation suites that differ on Windows.
#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>
#include <string>

#include "tests/update/install_test_util.h"

namespace ivz::testing {

// A file runs by its extension there; the unpacked file must keep its name
// and be a regular file.
bool owner_may_execute(const std::filesystem::path& path) {
  static constexpr std::array<const char*, 5> kPrograms = {".exe", ".msi", ".com", ".bat", ".cmd"};
  std::string extension = path.extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return std::filesystem::is_regular_file(path) &&
         std::find(kPrograms.begin(), kPrograms.end(), extension) != kPrograms.end();
}

}  // namespace ivz::testing
