// Files and directories on Windows. There are no permission bits: what is
// made here takes the access list of the folder it is made in, and the
// folders we use (the local data folder and the temporary folder, both in
// the user's profile) admit only the user, SYSTEM and administrators. A
// `mode` without any write bit makes a file read-only; nothing else of it
// applies.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <random>
#include <string>
#include <utility>

#include "platform/files.h"
#include "platform/path_text.h"
#include "platform/rename_over.h"
#include "platform/replacement_names.h"
#include "platform/wide_text_windows.h"

namespace ivz::platform {

namespace fs = std::filesystem;

namespace {

constexpr FileMode kAnyWrite = 0222;

DWORD attributes_for(FileMode mode) {
  return (mode & kAnyWrite) ? FILE_ATTRIBUTE_NORMAL : FILE_ATTRIBUTE_READONLY;
}

HANDLE handle_of(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

}  // namespace

Result<FileMode> regular_file_mode(const fs::path& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) {
    return make_error(last_error_text());
  }
  if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return make_error("not a regular file");
  return static_cast<FileMode>((data.dwFileAttributes & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666);
}

Result<std::optional<std::string>> read_file_up_to(const fs::path& file, std::size_t limit,
                                                   std::optional<FileMode> create_with) {
  // Others may read, write, rename and replace the file while we hold it: a
  // save that replaces it meanwhile must not fail because of this reader.
  const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  const HANDLE handle =
      create_with ? CreateFileW(file.c_str(), GENERIC_READ | FILE_APPEND_DATA, share, nullptr,
                                OPEN_ALWAYS, attributes_for(*create_with), nullptr)
                  : CreateFileW(file.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return make_error(last_error_text());
  std::string text;
  bool whole = true;
  char buffer[65536];
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(handle, buffer, sizeof buffer, &got, nullptr)) {
      whole = false;
      break;
    }
    if (got == 0) break;
    if (text.size() + got > limit) {
      whole = false;
      break;
    }
    text.append(buffer, got);
  }
  CloseHandle(handle);
  if (!whole) return std::optional<std::string>{};
  return std::optional<std::string>{std::move(text)};
}

Result<bool> make_new_directory(const fs::path& directory, FileMode) {
  if (CreateDirectoryW(directory.c_str(), nullptr)) return true;
  const DWORD code = GetLastError();
  if (code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS) return false;
  return make_error(windows_error_text(code));
}

namespace {

Error cannot_create(const fs::path& directory, DWORD code) {
  return make_error("cannot create the directory " + utf8_path(directory) + ": " +
                    windows_error_text(code));
}

// Makes `directory`, and what is missing above it: 0 when done or already
// there, else the error of the step that failed.
DWORD make_with_parents(const fs::path& directory) {
  if (CreateDirectoryW(directory.c_str(), nullptr)) return 0;
  DWORD code = GetLastError();
  if (code == ERROR_ALREADY_EXISTS) return 0;
  if (code != ERROR_PATH_NOT_FOUND || !directory.has_parent_path() ||
      directory.parent_path() == directory) {
    return code;
  }
  if (const DWORD parent = make_with_parents(directory.parent_path()); parent != 0) return parent;
  if (CreateDirectoryW(directory.c_str(), nullptr)) return 0;
  code = GetLastError();
  return code == ERROR_ALREADY_EXISTS ? 0 : code;
}

}  // namespace

Result<void> create_private_directory(const fs::path& directory, FileMode) {
  if (directory.empty()) return make_error("cannot create a directory without a name");
  if (const DWORD code = make_with_parents(directory); code != 0) {
    return cannot_create(directory, code);
  }
  // It must be a directory, not a file or a link (junction) to one elsewhere.
  const DWORD attributes = GetFileAttributesW(directory.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return cannot_create(directory, GetLastError());
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY) || (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    return cannot_create(directory, ERROR_DIRECTORY);
  }
  return {};
}

namespace {

// CREATE_NEW fails on any existing name; a link is not followed.
HANDLE create_new_handle(const fs::path& path, FileMode mode) {
  return CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                     attributes_for(mode) | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

// The C runtime's descriptor for a new file's handle.
Result<int> descriptor_of(HANDLE handle, const fs::path& path) {
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
  if (fd >= 0) return fd;
  const std::string error = last_error_text();
  CloseHandle(handle);
  DeleteFileW(path.c_str());  // made just now, so nobody else's
  return make_error(error);
}

}  // namespace

Result<NewFile> NewFile::create(const fs::path& path, FileMode mode) {
  const HANDLE handle = create_new_handle(path, mode);
  if (handle == INVALID_HANDLE_VALUE) return make_error(last_error_text());
  IVZ_TRY(fd, descriptor_of(handle, path));
  return NewFile(fd);
}

Result<NewFile> NewFile::create_unique(std::string& path_template, FileMode mode) {
  static constexpr std::string_view kLetters =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  if (!path_template.ends_with("XXXXXX")) {
    return make_error(windows_error_text(ERROR_INVALID_PARAMETER));
  }
  std::random_device random;
  std::uniform_int_distribution<std::size_t> pick(0, kLetters.size() - 1);
  for (int attempt = 0; attempt < 100; ++attempt) {
    for (std::size_t i = path_template.size() - 6; i < path_template.size(); ++i) {
      path_template[i] = kLetters[pick(random)];
    }
    const fs::path path = path_from_utf8(path_template);
    const HANDLE handle = create_new_handle(path, mode);
    if (handle == INVALID_HANDLE_VALUE) {
      if (GetLastError() == ERROR_FILE_EXISTS) continue;
      return make_error(last_error_text());
    }
    IVZ_TRY(fd, descriptor_of(handle, path));
    return NewFile(fd);
  }
  return make_error(windows_error_text(ERROR_FILE_EXISTS));
}

NewFile::NewFile(NewFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

NewFile& NewFile::operator=(NewFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) _close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

NewFile::~NewFile() {
  if (fd_ >= 0) _close(fd_);
}

Result<void> NewFile::write(std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    DWORD written = 0;
    if (!WriteFile(handle_of(fd_), bytes.data(), chunk, &written, nullptr)) {
      return make_error(last_error_text());
    }
    bytes = bytes.subspan(written);
  }
  return {};
}

Result<void> NewFile::sync() {
  if (!FlushFileBuffers(handle_of(fd_))) return make_error(last_error_text());
  return {};
}

Result<void> NewFile::close() {
  const int fd = std::exchange(fd_, -1);
  if (_close(fd) != 0) return make_error(windows_error_text(_doserrno));
  return {};
}

namespace {

// No old file: a plain rename, flushed before it returns.
Result<void> move_into_place(const fs::path& temporary, const fs::path& file) {
  if (!MoveFileExW(temporary.c_str(), file.c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return make_error(last_error_text());
  }
  return {};
}

// A name for the old file while ReplaceFileW swaps the files. Without one it
// picks its own (Wine's is "rfXXXX.tmp" beside the file) and leaves it behind
// when a reader that forbids delete gets in its way; ours is one the
// clean-up knows. The name is made fresh, then freed for ReplaceFileW to
// move the old file onto: only this process writes beside the file.
Result<fs::path> free_replacement_name(const fs::path& file) {
  std::string name = replacement_name_template(file);
  auto reserved = NewFile::create_unique(name, kOwnerReadWrite);
  if (!reserved) return reserved.failure();
  const auto closed = reserved->close();
  const fs::path path = path_from_utf8(name);
  if (!DeleteFileW(path.c_str())) return make_error(last_error_text());
  if (!closed) return closed.failure();
  return path;
}

// ERROR_UNABLE_TO_MOVE_REPLACEMENT_2: the old file has the backup's name and
// nothing has the file's. The old file goes back (the save is refused), or,
// failing that, the new one goes in: either is whole.
Result<void> put_back(const fs::path& backup, const fs::path& temporary, const fs::path& file,
                      DWORD code) {
  if (MoveFileExW(backup.c_str(), file.c_str(), MOVEFILE_WRITE_THROUGH)) {
    return make_error(windows_error_text(code));
  }
  IVZ_TRY_VOID(move_into_place(temporary, file));
  DeleteFileW(backup.c_str());
  return {};
}

}  // namespace

Result<void> rename_over(const fs::path& temporary, const fs::path& file) {
  // ReplaceFileW takes the replacement's data under the old file's name and
  // keeps the old file's access list; readers that opened the old file with
  // FILE_SHARE_DELETE (ours do) go on reading the old data. A handle without
  // that share fails it with a sharing violation, and nothing changes.
  // It needs to delete the old file; asking for that first refuses the
  // common case with that plain error. A reader that opens the file after
  // this check is met by ReplaceFileW itself.
  const HANDLE old_file =
      CreateFileW(file.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (old_file == INVALID_HANDLE_VALUE) {
    if (GetLastError() == ERROR_FILE_NOT_FOUND) return move_into_place(temporary, file);
    return make_error(last_error_text());
  }
  CloseHandle(old_file);
  IVZ_TRY(backup, free_replacement_name(file));
  if (ReplaceFileW(file.c_str(), temporary.c_str(), backup.c_str(), REPLACEFILE_IGNORE_MERGE_ERRORS,
                   nullptr, nullptr)) {
    // The old data; a reader that still has it open keeps it until it
    // closes. Should this fail, the clean-up knows the name.
    DeleteFileW(backup.c_str());
    return {};
  }
  const DWORD code = GetLastError();
  if (code == ERROR_UNABLE_TO_MOVE_REPLACEMENT_2) return put_back(backup, temporary, file, code);
  // Both files kept their names; a backup, if one was made, is a copy.
  DeleteFileW(backup.c_str());
  if (code == ERROR_FILE_NOT_FOUND) return move_into_place(temporary, file);
  return make_error(windows_error_text(code));
}

}  // namespace ivz::platform
