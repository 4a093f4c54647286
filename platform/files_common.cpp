// What files.cpp and files_windows.cpp share: built on NewFile and rename_over.
#include "platform/files.h"
#include "platform/path_text.h"
#include "platform/rename_over.h"
#include "platform/replacement_names.h"

namespace ivz::platform {

namespace fs = std::filesystem;

Result<void> write_new_file(const fs::path& path, std::span<const std::uint8_t> bytes,
                            FileMode mode) {
  IVZ_TRY(file, NewFile::create(path, mode));
  // The explicit close hands its error to the caller; the destructor would drop it.
  if (auto written = file.write(bytes); !written) return written;
  return file.close();
}

Result<void> replace_file_atomically(const fs::path& file, std::span<const std::uint8_t> bytes,
                                     FileMode mode, const std::function<void()>& before_rename) {
  const fs::path directory = file.has_parent_path() ? file.parent_path() : fs::path(".");
  // `create_unique` rewrites this string in place, so from then on it holds the real name that
  // `fail` and the rename use.
  std::string temporary = replacement_name_template(file);
  auto written = NewFile::create_unique(temporary, mode);
  if (!written) {
    return make_error("could not create a file in " + utf8_path(directory) + ": " +
                      written.error());
  }
  // Called only once the temporary file exists. A failed removal is ignored so that the caller
  // gets the first error.
  auto fail = [&](std::string_view what, const std::string& error) {
    std::error_code ignored;
    fs::remove(path_from_utf8(temporary), ignored);
    return make_error(std::string(what) + " " + temporary + ": " + error);
  };
  if (auto done = written->write(bytes); !done) return fail("could not write", done.error());
  // Flushed before the rename, or a crash could leave `file` naming data that never reached the
  // disk.
  if (auto done = written->sync(); !done) return fail("could not flush", done.error());
  // On Windows the open handle does not share delete access, which would block the rename.
  if (auto done = written->close(); !done) return fail("could not close", done.error());
  if (before_rename) before_rename();
  if (auto renamed = rename_over(path_from_utf8(temporary), file); !renamed) {
    return fail("could not rename", renamed.error());
  }
  return {};
}

Result<void> replace_file_atomically(const fs::path& file, std::string_view text, FileMode mode) {
  return replace_file_atomically(
      file, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}, mode);
}

void remove_leftover_replacements(const fs::path& file) {
  const fs::path directory = file.has_parent_path() ? file.parent_path() : fs::path(".");
  std::error_code error;
  for (fs::directory_iterator it(directory, error), end; !error && it != end; it.increment(error)) {
    if (!is_replacement_name(it->path().filename(), file)) continue;
    // The link itself is examined, not its target: a link to a directory is removed as a link,
    // while a real directory is kept.
    const auto type = it->symlink_status(error).type();
    if (error) return;
    if (type == fs::file_type::regular || type == fs::file_type::symlink) {
      // A separate code, so one file that cannot be removed does not end the loop.
      std::error_code ignored;
      fs::remove(it->path(), ignored);
    }
  }
}

ArchivedMode read_archived_mode(std::uint32_t unix_mode) {
  // The file-type field, its value for a symbolic link and the owner's
  // execute bit, as every Unix defines them.
  constexpr std::uint32_t kTypeMask = 0170000;
  constexpr std::uint32_t kSymbolicLink = 0120000;
  constexpr std::uint32_t kOwnerExecute = 0100;
  // The whole type field is compared because types share bits: 0120777 gives 0120000, a link,
  // while 0100755 gives 0100000, no link but owner-executable.
  return {(unix_mode & kTypeMask) == kSymbolicLink, (unix_mode & kOwnerExecute) != 0};
}

void remove_tree(const fs::path& path) {
  std::error_code ignored;
  // Links inside the tree are removed without being followed.
  fs::remove_all(path, ignored);
}

}  // namespace ivz::platform
