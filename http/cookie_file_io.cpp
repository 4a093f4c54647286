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

}  // namespace ivz::http
