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

// The spans only borrow the bytes of `parts`, which must stay alive until write_memory_file
// returns. The caller owns the descriptor and closes it.
int write_parts(const Parts& parts) {
  std::vector<std::span<const std::uint8_t>> spans;
  for (const auto& part : parts) {
    spans.emplace_back(reinterpret_cast<const std::uint8_t*>(part.data()), part.size());
  }
  return write_memory_file(spans);
}

std::string text_of(const SharedBytes& bytes) {
  return std::string(bytes.span().begin(), bytes.span().end());
}

// A memory file holding `text`, sealed with `seals` alone.
int file_sealed_with(const std::string& text, int seals) {
  // Without MFD_ALLOW_SEALING a memfd starts out sealed against further seals, and F_ADD_SEALS
  // below would fail.
  const int fd = ::memfd_create("sealed", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) return fd;
  // The text goes in before the seals, because F_SEAL_WRITE or F_SEAL_GROW would refuse it
  // afterwards. A short write counts as a failure.
  if (::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()) ||
      ::fcntl(fd, F_ADD_SEALS, seals) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// The lengths cut the joined bytes without regard to how they were written: "ab" and "cde" make
// "abcde", which {1, 4} cuts into "a" and "bcde". The strings with zeros are built with an
// explicit size, since a plain literal would end at its first zero.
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
    // The limit of 16 MiB is above the largest case, so it decides none of them. The descriptor is
    // closed before the blocks are compared, so they must not depend on it.
    auto blocks = read_memory_file(fd, c.lengths, 16 << 20);
    ::close(fd);
    ASSERT_TRUE(blocks.ok()) << c.name << ": " << blocks.error();
    ASSERT_EQ(blocks->size(), c.blocks.size()) << c.name;
    for (std::size_t i = 0; i < c.blocks.size(); ++i) {
      EXPECT_EQ(text_of((*blocks)[i]), c.blocks[i]) << c.name << " block " << i;
    }
  }
}

// The file holds 2 + 1048576 bytes. A buffer of exactly that size is filled, and one a single byte
// longer makes the read fail instead of coming back partly filled.
TEST(MemoryFileTest, AFileIsReadIntoAGivenBufferUpToItsEnd) {
  const int fd = write_parts({"ab", std::string(1 << 20, 'c')});
  ASSERT_GE(fd, 0);
  std::vector<std::uint8_t> whole((1 << 20) + 2);
  ASSERT_TRUE(read_memory_file_into(fd, whole));
  // These three bytes span the join between the two parts.
  EXPECT_EQ(std::string(whole.begin(), whole.begin() + 3), "abc");
  EXPECT_EQ(whole.back(), 'c');
  std::vector<std::uint8_t> past(whole.size() + 1);
  EXPECT_FALSE(read_memory_file_into(fd, past)) << "the file ends first";
  ::close(fd);
}

TEST(MemoryFileTest, AWrittenFileCanNeitherChangeNorShrink) {
  const int fd = write_parts({"abc"});
  ASSERT_GE(fd, 0);
  // One byte is less than the three written, so this tries to shrink the file. The next two try to
  // change its bytes, by a write and by a shared writable mapping.
  EXPECT_EQ(::ftruncate(fd, 1), -1);
  EXPECT_EQ(::pwrite(fd, "x", 1, 0), -1);
  EXPECT_EQ(::mmap(nullptr, 3, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0), MAP_FAILED);
  ::close(fd);
}

TEST(MemoryFileTest, AFileThatDisagreesWithItsLengthsIsRefused) {
  const int sealed = write_parts({"abcd"});
  ASSERT_GE(sealed, 0);
  // What a sender that never sealed its file hands over, or sealed only in part.
  const int unsealed = ::memfd_create("unsealed", MFD_CLOEXEC);
  ASSERT_EQ(::write(unsealed, "abcd", 4), 4);
  // Each of these two files lacks just one seal, write here and shrink below, so a check that
  // looked for only one of them would let the other file through.
  const int writable = file_sealed_with("abcd", F_SEAL_SHRINK | F_SEAL_GROW);
  const int shrinkable = file_sealed_with("abcd", F_SEAL_WRITE | F_SEAL_GROW);
  ASSERT_GE(writable, 0);
  ASSERT_GE(shrinkable, 0);
  const struct {
    const char* name;
    int fd;
    // In the wrapping case UINT64_MAX + 5 comes to 4 in 64 bits, which is the file's true size,
    // and SIZE_MAX as the limit would not stop it either. Only a check made while adding can
    // refuse it.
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
      {"a file never sealed", unsealed, {4}, 64, "the shared bytes are not sealed against change"},
      {"a file that could still be written",
       writable,
       {4},
       64,
       "the shared bytes are not sealed against change"},
      {"a file that could still shrink",
       shrinkable,
       {4},
       64,
       "the shared bytes are not sealed against change"},
  };
  for (const auto& c : cases) {
    auto blocks = read_memory_file(c.fd, c.lengths, c.limit);
    ASSERT_FALSE(blocks.ok()) << c.name;
    EXPECT_EQ(blocks.error(), c.error) << c.name;
  }
  for (const int fd : {sealed, unsealed, writable, shrinkable}) ::close(fd);
}

TEST(MemoryFileTest, BlocksAreReadInPlaceAndOutliveTheirDescriptor) {
  const int fd = write_parts({"head", std::string(3 << 20, 'b')});
  ASSERT_GE(fd, 0);
  const std::vector<std::uint64_t> lengths = {4, 3 << 20};
  auto blocks = read_memory_file(fd, lengths, 16 << 20);
  ::close(fd);
  ASSERT_TRUE(blocks.ok()) << blocks.error();
  auto& read = blocks.value();
  // One mapping: the second block starts where the first ends.
  EXPECT_EQ(read[1].data(), read[0].data() + 4);
  // This copy has to keep the mapping alive by itself: clear() below destroys the blocks it came
  // from, and the descriptor is already closed.
  const SharedBytes large = read[1];
  read.clear();
  EXPECT_EQ(large.size(), 3u << 20);
  EXPECT_EQ(text_of(large), std::string(3 << 20, 'b'));
}

}  // namespace
}  // namespace ivz::gtk
