// Files and directories that hold what only this user may read or replace:
// the data directory, the updater's working directory and the installer in
// it. Modes are exact: the umask cannot widen them, and nothing is created
// through a name that already exists.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/result.h"

namespace ivz::platform {

using FileMode = unsigned;  // POSIX permission bits
inline constexpr FileMode kOwnerOnly = 0700;
inline constexpr FileMode kOwnerReadWrite = 0600;

// Creates `directory` and its missing parents with `mode`; a directory that
// was already there keeps its mode, except `directory` itself, which is
// tightened to `mode`. Errors name the directory: "cannot create the
// directory PATH: REASON".
Result<void> create_private_directory(const std::filesystem::path& directory,
                                      FileMode mode = kOwnerOnly);

// Makes one new directory with `mode`. False when the name is taken
// (by anything: a directory, a file, a link).
Result<bool> make_new_directory(const std::filesystem::path& directory, FileMode mode);

// A file made by exclusive creation and written from the start.
class NewFile {
 public:
  // Fails when anything, a link included, already has the name.
  static Result<NewFile> create(const std::filesystem::path& path, FileMode mode);
  // Under a fresh name: the last six characters of `path_template` must be
  // "XXXXXX" and are replaced by the name chosen.
  static Result<NewFile> create_unique(std::string& path_template, FileMode mode);
  NewFile(NewFile&& other) noexcept;
  NewFile& operator=(NewFile&& other) noexcept;
  ~NewFile();  // closes without flushing to disk

  Result<void> write(std::span<const std::uint8_t> bytes);
  // Flushes the file's content to the disk (before a rename over an old file).
  Result<void> sync();
  Result<void> close();

 private:
  explicit NewFile(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// Creates `path` exclusively with `mode` and writes `bytes` into it.
Result<void> write_new_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                            FileMode mode);

// Writes `bytes` to a new temporary file beside `file` with exactly `mode`,
// flushes it to the disk, renames it over `file` and flushes the directory:
// whenever the process dies, `file` is either whole and old or whole and new.
// On failure `file` is as it was and the temporary file is gone.
// `before_rename` runs between the flush and the rename (tests stop there).
Result<void> replace_file_atomically(const std::filesystem::path& file,
                                     std::span<const std::uint8_t> bytes, FileMode mode,
                                     const std::function<void()>& before_rename = {});
Result<void> replace_file_atomically(const std::filesystem::path& file, std::string_view text,
                                     FileMode mode);

// Removes the temporary files that replace_file_atomically leaves beside
// `file` when the process dies before its rename (files and links named
// "<file name>.tmp-" and six characters; nothing else). Only the one process
// that writes `file` may call it, before its first replacement: another
// writer's temporary file would go from under it.
void remove_leftover_replacements(const std::filesystem::path& file);

// The permission bits of the regular file `path`, links followed. Fails with
// the OS text, or "not a regular file".
Result<FileMode> regular_file_mode(const std::filesystem::path& path);

// Reads `file` whole when it holds at most `limit` bytes. With `create_with`
// a missing file is created empty with that mode, and the file is opened for
// appending as well as reading (never truncated), so a file this process may
// not write fails here; without it the file must exist. Fails with the OS
// text when the file cannot be opened; nothing when a read fails or the file
// is longer than `limit`.
Result<std::optional<std::string>> read_file_up_to(const std::filesystem::path& file,
                                                   std::size_t limit,
                                                   std::optional<FileMode> create_with);

// What the Unix mode word of an archived file says (a ZIP entry made on a
// Unix system carries it in the high half of its external attributes). The
// word's bits are the Unix ones whatever system reads it, so this reads them
// by value, the same on every platform, and no caller needs <sys/stat.h>.
struct ArchivedMode {
  bool symbolic_link = false;
  bool owner_executable = false;
};
ArchivedMode read_archived_mode(std::uint32_t unix_mode);

// Removes `path` and everything under it; a missing path is no failure.
void remove_tree(const std::filesystem::path& path);

}  // namespace ivz::platform
