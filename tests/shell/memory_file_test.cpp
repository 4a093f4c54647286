// The memory files that carry bytes between the host and its web process:
// what one side writes the other reads back block by block, and a file that
// does not match what its message says is refused before it is read.
#include "shell/gtk/memory_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

namespace ivz::gtk {
namespace {

using Parts = std::vector<std::string>;

int write_parts(const Parts& parts) {
  std::vector<std::span<const std::uint8_t>> spans;
  for (const auto& part : parts) {
    spans.emplace_back(reinterpret_cast<const std::uint8_t*>(part.data()), part.size());
  }
  return write_memory_file(spans);
}

std::string text_of(const MemoryBytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

TEST(MemoryFileTest, WhatIsWrittenIsReadBackInTheBlocksNamed) {
  const struct {
    const char* name;
    Parts parts;
    std::vector<std::uint64_t> lengths;
    Parts blocks;
  } cases[] = {
      {"one part, one block", {"abc"}, {3}, {"abc"}},
      {"parts joined, split otherwise", {"ab", "cde"}, {1, 4}, {"a", "bcde"}},
      {"empty blocks", {"xy"}, {0, 2, 0}, {"", "xy", ""}},
      {"nothing at all", {}, {}, {}},
      {"a zero-length file", {""}, {0}, {""}},
      {"zeros and newlines", {std::string("\0\n\0", 3)}, {3}, {std::string("\0\n\0", 3)}},
      {"1 MiB and one byte",
       {std::string(1 << 20, 'z'), "!"},
       {1 << 20, 1},
       {std::string(1 << 20, 'z'), "!"}},
  };
  for (const auto& c : cases) {
    const int fd = write_parts(c.parts);
    ASSERT_GE(fd, 0) << c.name;
    auto blocks = read_memory_file(fd, c.lengths, 16 << 20);
    ::close(fd);
    ASSERT_TRUE(blocks.ok()) << c.name << ": " << blocks.error();
    ASSERT_EQ(blocks->size(), c.blocks.size()) << c.name;
    for (std::size_t i = 0; i < c.blocks.size(); ++i) {
      EXPECT_EQ(text_of((*blocks)[i]), c.blocks[i]) << c.name << " block " << i;
    }
  }
}

TEST(MemoryFileTest, AWrittenFileCanNeitherChangeNorShrink) {
  const int fd = write_parts({"abc"});
  ASSERT_GE(fd, 0);
  EXPECT_EQ(::ftruncate(fd, 1), -1);
  EXPECT_EQ(::pwrite(fd, "x", 1, 0), -1);
  EXPECT_EQ(::mmap(nullptr, 3, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0), MAP_FAILED);
  ::close(fd);
}

TEST(MemoryFileTest, AFileThatDisagreesWithItsLengthsIsRefused) {
  const int sealed = write_parts({"abcd"});
  ASSERT_GE(sealed, 0);
  // What a sender that never sealed its file hands over.
  const int unsealed = ::memfd_create("unsealed", MFD_CLOEXEC);
  ASSERT_EQ(::write(unsealed, "abcd", 4), 4);
  const struct {
    const char* name;
    int fd;
    std::vector<std::uint64_t> lengths;
    std::size_t limit;
    std::string error;
  } cases[] = {
      {"lengths short of the file",
       sealed,
       {3},
       64,
       "the shared bytes are 4 bytes, not the 3 their lengths name"},
      {"lengths past the file",
       sealed,
       {4, 1},
       64,
       "the shared bytes are 4 bytes, not the 5 their lengths name"},
      {"over the limit", sealed, {4}, 3, "the shared bytes are over the limit"},
      {"lengths whose sum wraps",
       sealed,
       {UINT64_MAX, 5},
       SIZE_MAX,
       "the shared bytes are over the limit"},
      {"a file that could still shrink",
       unsealed,
       {4},
       64,
       "the shared bytes are not sealed against shrinking"},
  };
  for (const auto& c : cases) {
    auto blocks = read_memory_file(c.fd, c.lengths, c.limit);
    ASSERT_FALSE(blocks.ok()) << c.name;
    EXPECT_EQ(blocks.error(), c.error) << c.name;
  }
  ::close(sealed);
  ::close(unsealed);
}

}  // namespace
}  // namespace ivz::gtk
