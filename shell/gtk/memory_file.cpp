/*
 * Fills and drains memory files with loops that carry on after a short transfer or an interrupting
 * signal, and report any other failure by return value.
 */
#include "shell/gtk/memory_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace ivz::gtk {
namespace {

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

bool read_memory_file_into(int fd, std::span<std::uint8_t> into) {
  // pread takes its own offset, so the descriptor's position, which writing left at the end, does
  // not matter.
  off_t at = 0;
  while (!into.empty()) {
    const ssize_t got = ::pread(fd, into.data(), into.size(), at);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    into = into.subspan(static_cast<std::size_t>(got));
    at += got;
  }
  return true;
}

int write_memory_file(std::span<const std::span<const std::uint8_t>> parts) {
  const int fd = ::memfd_create("ivz-bytes", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) return -1;
  bool written = true;
  // After a failed part the && skips the rest, so errno still tells of that failure.
  for (const auto part : parts) written = written && write_whole(fd, part);
  // The reader maps the file: sealed, it can neither shrink under the
  // mapping nor change after it was handed over.
  if (!written ||
      ::fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0) {
    // close may overwrite errno, which the caller reads.
    const int failure = errno;
    ::close(fd);
    errno = failure;
    return -1;
  }
  return fd;
}

}  // namespace ivz::gtk
