#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>
#include <utility>

#include "platform/os_error.h"
#include "platform/rename_over.h"

namespace ivz::platform {

namespace fs = std::filesystem;

Result<FileMode> regular_file_mode(const fs::path& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return make_error(os_error_text(errno));
  if (!S_ISREG(status.st_mode)) return make_error("not a regular file");
  return static_cast<FileMode>(status.st_mode & 07777);
}

namespace {

// Reads to the end; false on a read error or once past `limit` bytes.
bool read_all(int fd, std::size_t limit, std::string& out) {
  // One allocation for a file of known size, rather than a doubling string
  // that copies (and faults in) a large file several times over.
  struct stat status {};
  if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0) {
    out.reserve(std::min(static_cast<std::size_t>(status.st_size), limit) + 1);
  }
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n == 0) return true;
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (out.size() + static_cast<std::size_t>(n) > limit) return false;
    out.append(buffer, static_cast<std::size_t>(n));
  }
}

}  // namespace

Result<std::optional<std::string>> read_file_up_to(const fs::path& file, std::size_t limit,
                                                   std::optional<FileMode> create_with) {
  const int fd = create_with
                     ? ::open(file.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, *create_with)
                     : ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return make_error(os_error_text(errno));
  std::string text;
  const bool whole = read_all(fd, limit, text);
  ::close(fd);
  if (!whole) return std::optional<std::string>{};
  return std::optional<std::string>{std::move(text)};
}

Result<bool> make_new_directory(const fs::path& directory, FileMode mode) {
  if (::mkdir(directory.c_str(), mode) == 0) return true;
  if (errno == EEXIST) return false;
  return make_error(os_error_text(errno));
}

namespace {

Error cannot_create(const fs::path& directory, int code) {
  return make_error("cannot create the directory " + directory.string() + ": " +
                    os_error_text(code));
}

// Makes `directory`, and what is missing above it, with `mode`: 0 when done
// or already there, else the errno of the step that failed.
int make_with_parents(const fs::path& directory, FileMode mode) {
  if (::mkdir(directory.c_str(), mode) == 0 || errno == EEXIST) return 0;
  const int code = errno;
  if (code != ENOENT || !directory.has_parent_path() || directory.parent_path() == directory) {
    return code;
  }
  if (const int parent = make_with_parents(directory.parent_path(), mode); parent != 0) {
    return parent;
  }
  if (::mkdir(directory.c_str(), mode) == 0 || errno == EEXIST) return 0;
  return errno;
}

}  // namespace

Result<void> create_private_directory(const fs::path& directory, FileMode mode) {
  if (directory.empty()) return make_error("cannot create a directory without a name");
  if (const int code = make_with_parents(directory, mode); code != 0) {
    return cannot_create(directory, code);
  }
  // The umask may have narrowed the mode of what was made now; one that was
  // there already is tightened in case an older build made it with the
  // umask's mode. It must be a directory, not a link to one elsewhere.
  struct stat status {};
  if (::lstat(directory.c_str(), &status) != 0) return cannot_create(directory, errno);
  if (!S_ISDIR(status.st_mode)) return cannot_create(directory, ENOTDIR);
  if ((status.st_mode & 07777) != mode && ::chmod(directory.c_str(), mode) != 0) {
    return cannot_create(directory, errno);
  }
  return {};
}

Result<NewFile> NewFile::create(const fs::path& path, FileMode mode) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) return make_error(os_error_text(errno));
  // The umask may have narrowed `mode`; the caller asked for exactly it.
  if (::fchmod(fd, mode) != 0) {
    const int code = errno;
    ::close(fd);
    ::unlink(path.c_str());  // made just now, so nobody else's
    return make_error(os_error_text(code));
  }
  return NewFile(fd);
}

Result<NewFile> NewFile::create_unique(std::string& path_template, FileMode mode) {
  const int fd = ::mkostemp(path_template.data(), O_CLOEXEC);
  if (fd < 0) return make_error(os_error_text(errno));
  NewFile file(fd);
  if (::fchmod(fd, mode) != 0) {
    const int code = errno;
    ::unlink(path_template.c_str());
    return make_error(os_error_text(code));
  }
  return file;
}

NewFile::NewFile(NewFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

NewFile& NewFile::operator=(NewFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

NewFile::~NewFile() {
  if (fd_ >= 0) ::close(fd_);
}

Result<void> NewFile::write(std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return make_error(os_error_text(errno));
    }
    bytes = bytes.subspan(static_cast<std::size_t>(written));
  }
  return {};
}

Result<void> NewFile::sync() {
  if (::fsync(fd_) != 0) return make_error(os_error_text(errno));
  return {};
}

Result<void> NewFile::close() {
  const int fd = std::exchange(fd_, -1);
  if (::close(fd) != 0) return make_error(os_error_text(errno));
  return {};
}

namespace {

// Makes the rename itself durable. The file is already replaced, so a
// failure here is not the replacement's failure.
void sync_directory(const fs::path& directory) {
  const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

Result<void> rename_over(const fs::path& temporary, const fs::path& file) {
  if (::rename(temporary.c_str(), file.c_str()) != 0) return make_error(os_error_text(errno));
  sync_directory(file.has_parent_path() ? file.parent_path() : fs::path("."));
  return {};
}

}  // namespace ivz::platform
