// Private directories and exclusively created files on the real file system.
#include "platform/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/file_modes.h"

namespace ivz::platform {
namespace {

using testing::mode_of;
using testing::ScopedUmask;

namespace fs = std::filesystem;

class Scratch {
 public:
  Scratch() {
    std::string pattern = (fs::temp_directory_path() / "ivz-platform-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~Scratch() { fs::remove_all(path_); }
  fs::path operator/(const char* name) const { return path_ / name; }

 private:
  fs::path path_;
};

std::string contents_of(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(PrivateDirectoryTest, MakesTheDirectoryAndMissingParentsOwnerOnlyAndLeavesOthersAlone) {
  const ScopedUmask group_writable(002);
  Scratch scratch;
  fs::create_directory(scratch / "home");
  fs::permissions(scratch / "home", static_cast<fs::perms>(0755));
  const fs::path data = scratch / "home/share/be.varnholt.erp.preprod";
  ASSERT_TRUE(create_private_directory(data).ok());
  EXPECT_EQ(mode_of(data), 0700u);
  EXPECT_EQ(mode_of(data.parent_path()), 0700u);
  EXPECT_EQ(mode_of(scratch / "home"), 0755u);
}

TEST(PrivateDirectoryTest, TightensADirectoryAnOlderBuildLeftOpen) {
  Scratch scratch;
  const fs::path data = scratch / "data";
  fs::create_directory(data);
  fs::permissions(data, static_cast<fs::perms>(0755));
  ASSERT_TRUE(create_private_directory(data).ok());
  EXPECT_EQ(mode_of(data), 0700u);
}

TEST(PrivateDirectoryTest, SaysWhyWhenItCannotBeMade) {
  Scratch scratch;
  std::ofstream(scratch / "file") << "in the way";
  const struct {
    fs::path path;
    std::string error;
  } cases[] = {
      {scratch / "file", "cannot create the directory " + (scratch / "file").string() +
                             ": Not a directory (os error 20)"},
      {scratch / "file/data", "cannot create the directory " + (scratch / "file/data").string() +
                                  ": Not a directory (os error 20)"},
  };
  for (const auto& c : cases) {
    const auto made = create_private_directory(c.path);
    ASSERT_FALSE(made.ok()) << c.path;
    EXPECT_EQ(made.error(), c.error) << c.path;
  }
  EXPECT_EQ(contents_of(scratch / "file"), "in the way");
}

TEST(NewFileTest, WritesAFileWithExactlyTheModeAskedFor) {
  const ScopedUmask strict(077);
  Scratch scratch;
  ASSERT_TRUE(
      write_new_file(scratch / "installer", std::vector<std::uint8_t>{'M', 'Z'}, 0700).ok());
  EXPECT_EQ(mode_of(scratch / "installer"), 0700u);
  EXPECT_EQ(contents_of(scratch / "installer"), "MZ");
}

TEST(NewFileTest, NeverWritesThroughANameThatExists) {
  // Another account's file or link placed where the installer goes must be
  // neither overwritten nor followed.
  Scratch scratch;
  std::ofstream(scratch / "victim") << "untouched";
  std::ofstream(scratch / "taken") << "old";
  fs::create_symlink(scratch / "victim", scratch / "link");
  for (const char* name : {"taken", "link"}) {
    const auto written =
        write_new_file(scratch / name, std::vector<std::uint8_t>{'x'}, kOwnerReadWrite);
    ASSERT_FALSE(written.ok()) << name;
    EXPECT_EQ(written.error(), "File exists (os error 17)") << name;
  }
  EXPECT_EQ(contents_of(scratch / "victim"), "untouched");
  EXPECT_EQ(contents_of(scratch / "taken"), "old");
}

TEST(NewDirectoryTest, ReportsATakenName) {
  Scratch scratch;
  const auto first = make_new_directory(scratch / "d", kOwnerOnly);
  ASSERT_TRUE(first.ok());
  EXPECT_TRUE(*first);
  const auto second = make_new_directory(scratch / "d", kOwnerOnly);
  ASSERT_TRUE(second.ok());
  EXPECT_FALSE(*second);
}

}  // namespace
}  // namespace ivz::platform
