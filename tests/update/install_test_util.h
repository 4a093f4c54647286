// Helpers of the installation suites: scratch directories, files, shell
// commands and Base64, kept out of the tests' way.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace ivz::testing {

// A fresh directory under the system's temporary folder, removed afterwards.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, std::string_view contents);

// Runs a shell command; fails the current test when it does not exit 0.
void run_or_fail(const std::string& command);

// Single-quoted for /bin/sh.
std::string shell_quote(std::string_view text);

std::string base64(std::string_view bytes);

std::vector<std::uint8_t> to_bytes(std::string_view text);

// The lines of `text`, without their "\n"; a last line without one counts too.
std::vector<std::string> lines_of(const std::string& text);

// Every path below `root`, relative to it, sorted.
std::vector<std::string> list_tree(const std::filesystem::path& root);

}  // namespace ivz::testing
