#include "update/regular_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/os_error.h"

namespace ivz {
namespace {

namespace fs = std::filesystem;

Error not_regular(const fs::path& path) {
  return make_error(path.string() + " is not a regular file");
}

Error unreadable(const fs::path& path, int code) {
  return make_error("cannot read " + path.string() + ": " + platform::os_error_text(code));
}

// Closes the descriptor however the read ends.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// Looks before opening: opening a device can already act on it.
Result<void> check_entry(const fs::path& path) {
  struct stat entry {};
  if (::lstat(path.c_str(), &entry) != 0) return unreadable(path, errno);
  if (!S_ISREG(entry.st_mode)) return not_regular(path);
  return {};
}

// No link followed, no wait for a FIFO's writer: the entry may have been
// replaced since it was looked at.
Result<int> open_without_following(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd >= 0) return fd;
  if (errno == ELOOP) return not_regular(path);
  return unreadable(path, errno);
}

// What was opened is what counts.
Result<void> check_opened(int fd, const fs::path& path, std::uint64_t limit) {
  struct stat opened {};
  if (::fstat(fd, &opened) != 0) return unreadable(path, errno);
  if (!S_ISREG(opened.st_mode)) return not_regular(path);
  if (static_cast<std::uint64_t>(opened.st_size) > limit) {
    return make_error(path.string() + " is larger than " + std::to_string(limit) + " bytes");
  }
  return {};
}

// Reads to the end, and still stops past `limit`: the file may grow while it
// is read.
Result<std::string> read_all(int fd, const fs::path& path, std::uint64_t limit) {
  std::string content;
  char buffer[1 << 16];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return unreadable(path, errno);
    if (got == 0) return content;
    content.append(buffer, static_cast<std::size_t>(got));
    if (content.size() > limit) {
      return make_error(path.string() + " grew past " + std::to_string(limit) +
                        " bytes while it was read");
    }
  }
}

}  // namespace

Result<std::string> read_regular_file(const fs::path& path, std::uint64_t limit) {
  IVZ_TRY_VOID(check_entry(path));
  IVZ_TRY(fd, open_without_following(path));
  const Descriptor file(fd);
  IVZ_TRY_VOID(check_opened(file.get(), path, limit));
  return read_all(file.get(), path, limit);
}

}  // namespace ivz
