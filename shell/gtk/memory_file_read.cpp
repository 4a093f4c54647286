#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

#include "shell/gtk/memory_file.h"

namespace ivz::gtk {
namespace {

Error system_error(const char* step) {
  return Error{std::string("the shared bytes could not be ") + step + ": " + std::strerror(errno)};
}

// A read-only mapping, undone with its last block.
class Mapping {
 public:
  Mapping(void* at, std::size_t size) : at_(at), size_(size) {}
  Mapping(const Mapping&) = delete;
  Mapping& operator=(const Mapping&) = delete;
  ~Mapping() { ::munmap(at_, size_); }

 private:
  void* at_;
  std::size_t size_;
};

}  // namespace

Result<std::vector<SharedBytes>> read_memory_file(int fd, std::span<const std::uint64_t> lengths,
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
  // The bytes are read in place for as long as the call keeps them: a file
  // the sender could still shrink would end this process with SIGBUS, and
  // one it could still write would change under the reader.
  const int seals = ::fcntl(fd, F_GET_SEALS);
  if (seals < 0 || (seals & (F_SEAL_SHRINK | F_SEAL_WRITE)) != (F_SEAL_SHRINK | F_SEAL_WRITE)) {
    return Error{"the shared bytes are not sealed against change"};
  }
  std::vector<SharedBytes> blocks;
  blocks.reserve(lengths.size());
  if (total == 0) {
    blocks.resize(lengths.size());
    return blocks;
  }
  // Populated in one step: the file's pages exist already, and mapping them
  // now costs far less than a fault for each page as it is first read.
  void* mapped = ::mmap(nullptr, total, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
  if (mapped == MAP_FAILED) return system_error("mapped");
  const auto mapping = std::make_shared<const Mapping>(mapped, total);
  const std::span<const std::uint8_t> whole(static_cast<const std::uint8_t*>(mapped), total);
  std::size_t at = 0;
  for (const auto length : lengths) {
    blocks.emplace_back(mapping, whole.subspan(at, length));
    at += length;
  }
  return blocks;
}

}  // namespace ivz::gtk
