// Helpers of the installation suites: scratch directories, files, shell
// commands and Base64, kept out of the tests' way. The shell commands, the
// release probe and the Debian package (install_test_util_posix.cpp) are
// Linux-only; the rest builds for Windows too.
#pragma once

#include <gmock/gmock.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "update/installer_kind.h"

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

// Waits up to 30 s for a file that another process writes: a started program
// outlives the call that started it, so only its record says it has run.
// Writers rename a finished record into place, so a file seen is whole.
bool wait_for_file(const std::filesystem::path& path);

// A shell-script installer that writes its arguments, one per line, to
// `record`: into "<record>.part" first, then renamed into place.
std::string recording_installer_script(const std::filesystem::path& record);

// `prefix` and then six ASCII letters or digits: a random name suffix.
// (Written out: GoogleTest's regular expressions on Windows have no classes.)
MATCHER_P(HasRandomSuffix, prefix, "is \"" + std::string(prefix) + "\" and six letters or digits") {
  const std::string text(arg);
  const std::string start(prefix);
  if (text.size() != start.size() + 6 || !text.starts_with(start)) return false;
  for (std::size_t i = start.size(); i < text.size(); ++i) {
    const char c = text[i];
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}

// Whether the system would run `path` as a program for its owner: the
// owner's execute bit on Linux (install_test_util_posix.cpp); on Windows,
// which has no such bit, an extension of a program or an installer
// (install_test_util_windows.cpp).
bool owner_may_execute(const std::filesystem::path& path);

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

// The file type bits of the Unix mode word an archive carries, by value
// (the same on every system that reads it).
inline constexpr std::uint32_t kArchivedFile = 0100000;
inline constexpr std::uint32_t kArchivedLink = 0120000;

struct ZipEntry {
  std::string name;  // ending in "/" for a directory
  std::string contents;
  std::optional<std::uint32_t> unix_mode;  // with file type bits
};

// A ZIP archive as bytes, written by libzip.
std::vector<std::uint8_t> make_zip(const std::vector<ZipEntry>& entries);

struct InstallerKindCase {
  const char* name;
  std::vector<std::uint8_t> bytes;
  std::optional<InstallerKind> kind;  // none: "invalid updater binary format"
};

// Checks the kind told from each case's bytes.
void expect_installer_kinds(const std::vector<InstallerKindCase>& cases);

// The program that stands in for what a release installs: started, it
// records its arguments in "<its path>.started" (tests/support).
std::filesystem::path release_probe();

// A real Debian package built by dpkg-deb: package `name` at `version`,
// depending on `depends` when given, installing one small file,
// "/usr/share/<name>/probe".
std::vector<std::uint8_t> make_debian_package(std::string_view name, std::string_view version,
                                              std::string_view depends = {});

// The release probe made AppImage-shaped: the type-2 magic written into the
// unused identification bytes at offset 8, where the program still runs.
std::vector<std::uint8_t> make_app_image();

}  // namespace ivz::testing
