#include "shell/gtk/memory_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace ivz::gtk {
namespace {

Error system_error(const char* step) {
  return Error{std::string("the shared bytes could not be ") + step + ": " + std::strerror(errno)};
}

bool write_whole(int fd, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t wrote = ::write(fd, bytes.data(), bytes.size());
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return false;
    bytes = bytes.subspan(static_cast<std::size_t>(wrote));
  }
  return true;
}

}  // namespace

int write_memory_file(std::span<const std::span<const std::uint8_t>> parts) {
  const int fd = ::memfd_create("ivz-bytes", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) return -1;
  bool written = true;
  for (const auto part : parts) written = written && write_whole(fd, part);
  // The reader maps the file: sealed, it can neither shrink under the
  // mapping nor change after it was handed over.
  if (!written ||
      ::fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0) {
    const int failure = errno;
    ::close(fd);
    errno = failure;
    return -1;
  }
  return fd;
}

Result<std::vector<MemoryBytes>> read_memory_file(int fd, std::span<const std::uint64_t> lengths,
                                                  std::size_t limit) {
  std::uint64_t total = 0;
  for (const auto length : lengths) {
    if (length > limit - total) return Error{"the shared bytes are over the limit"};
    total += length;
  }
  struct stat status {};
  if (::fstat(fd, &status) != 0) return system_error("read");
  if (static_cast<std::uint64_t>(status.st_size) != total) {
    return Error{"the shared bytes are " + std::to_string(status.st_size) + " bytes, not the " +
                 std::to_string(total) + " their lengths name"};
  }
  // A file the sender could still shrink would end this process with
  // SIGBUS while it reads the mapping.
  const int seals = ::fcntl(fd, F_GET_SEALS);
  if (seals < 0 || (seals & F_SEAL_SHRINK) == 0) {
    return Error{"the shared bytes are not sealed against shrinking"};
  }
  std::vector<MemoryBytes> blocks;
  blocks.reserve(lengths.size());
  if (total == 0) {
    blocks.resize(lengths.size());
    return blocks;
  }
  // Mapped in one step and copied once: reading into a vector made first
  // would write every page of fresh memory twice.
  void* mapped = ::mmap(nullptr, total, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
  if (mapped == MAP_FAILED) return system_error("mapped");
  const auto* at = static_cast<const std::uint8_t*>(mapped);
  for (const auto length : lengths) {
    blocks.emplace_back(at, at + length);
    at += length;
  }
  ::munmap(mapped, total);
  return blocks;
}

}  // namespace ivz::gtk
