#include "http/cookie_file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <vector>

#include "platform/files.h"
#include "platform/os_error.h"

namespace ivz::http {
namespace {

namespace fs = std::filesystem;

Error os_failure(std::string_view what, const fs::path& path, int code) {
  return make_error(std::string(what) + " " + path.string() + ": " + platform::os_error_text(code));
}

// Closes a descriptor when it goes out of scope.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;

  int get() const { return fd_; }
  // Closes now, reporting the error close() gives (a failed delayed write).
  int close() {
    const int result = ::close(fd_);
    fd_ = -1;
    return result;
  }

 private:
  int fd_;
};

// Reads to the end; false on a read error or once past `limit` bytes.
bool read_all(int fd, std::size_t limit, std::string& out) {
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

bool write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Makes the rename itself durable. The file is already replaced, so a
// failure here is not the save's failure.
void sync_directory(const fs::path& directory) {
  const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

Result<void> create_private_directories(const fs::path& directory) {
  return platform::create_private_directory(directory, platform::kOwnerOnly);
}

Result<std::string> open_and_read_cookie_file(const fs::path& file) {
  FileDescriptor fd(::open(file.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0600));
  if (fd.get() < 0) return os_failure("could not open the cookie file", file, errno);
  std::string text;
  if (!read_all(fd.get(), kMaxCookieFileBytes, text)) text.clear();
  return text;
}

Result<std::string> read_cookie_file(const fs::path& file) {
  FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return os_failure("could not open the cookie file", file, errno);
  std::string text;
  if (!read_all(fd.get(), kMaxCookieFileBytes, text)) {
    return make_error("could not read the cookie file " + file.string());
  }
  return text;
}

Result<void> replace_file_atomically(const fs::path& file, std::string_view text) {
  const fs::path directory = file.has_parent_path() ? file.parent_path() : fs::path(".");
  std::string temporary = (directory / (file.filename().string() + ".tmp-XXXXXX")).string();
  FileDescriptor fd(::mkostemp(temporary.data(), O_CLOEXEC));
  if (fd.get() < 0) return os_failure("could not create a file in", directory, errno);
  auto fail = [&](std::string_view what) {
    const int code = errno;
    ::unlink(temporary.c_str());
    return os_failure(what, temporary, code);
  };
  if (::fchmod(fd.get(), 0600) != 0) return fail("could not set the mode of");
  if (!write_all(fd.get(), text)) return fail("could not write");
  if (::fsync(fd.get()) != 0) return fail("could not flush");
  if (fd.close() != 0) return fail("could not close");
  if (::rename(temporary.c_str(), file.c_str()) != 0) return fail("could not rename");
  sync_directory(directory);
  return {};
}

}  // namespace ivz::http
