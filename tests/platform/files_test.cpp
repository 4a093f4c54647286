// Private directories and exclusively created files on the real file system.
#include "platform/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "tests/support/file_modes.h"

namespace ivz::platform {
namespace {

using testing::mode_of;
using testing::ScopedUmask;

namespace fs = std::filesystem;

// A fresh directory for one test, removed with everything in it when the object goes out of scope.
// Tests that also hold a ScopedUmask declare it first, so the directory is gone before the umask
// is put back.
class Scratch {
 public:
  Scratch() {
    // mkdtemp writes the chosen name over the six X's, so it needs a mutable string of its own.
    // The path is copied from that buffer before the string is destroyed.
    std::string pattern = (fs::temp_directory_path() / "ivz-platform-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~Scratch() { fs::remove_all(path_); }
  fs::path operator/(const char* name) const { return path_ / name; }

 private:
  fs::path path_;
};

// A file that cannot be opened reads as an empty string, so comparing with non-empty text also
// shows that the file is there.
std::string contents_of(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(PrivateDirectoryTest, MakesTheDirectoryAndMissingParentsOwnerOnlyAndLeavesOthersAlone) {
  // Under this umask a plain mkdir with 0777 would give 0775, so the 0700 expected below has to
  // come from create_private_directory itself.
  const ScopedUmask group_writable(002);
  Scratch scratch;
  fs::create_directory(scratch / "home");
  fs::permissions(scratch / "home", static_cast<fs::perms>(0755));
  // Only "home" exists at this point. "share" and the last directory are both missing, and both
  // must come out as 0700, while "home" keeps its 0755.
  const fs::path data = scratch / "home/share/be.varnholt.erp.preprod";
  ASSERT_TRUE(create_private_directory(data).ok());
  EXPECT_EQ(mode_of(data), 0700u);
  EXPECT_EQ(mode_of(data.parent_path()), 0700u);
  EXPECT_EQ(mode_of(scratch / "home"), 0755u);
}

// An existing directory named as the target is tightened from 0755 to 0700, whereas an existing
// parent, as in the test above, keeps its mode.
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
  // The temporary stream closes at the end of the statement, so the text is on disk before the
  // next step looks at it.
  std::ofstream(scratch / "file") << "in the way";
  // In the first case the file has the very name asked for, in the second it stands where a parent
  // should be. Both are reported as error 20 with the full path that was asked for.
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
  // The link leads to "victim", so its unchanged text shows that nothing was written through the
  // link. The text of "taken" shows that an existing file is not truncated before the refusal.
  EXPECT_EQ(contents_of(scratch / "victim"), "untouched");
  EXPECT_EQ(contents_of(scratch / "taken"), "old");
}

TEST(NewDirectoryTest, ReportsATakenName) {
  Scratch scratch;
  // A taken name is not an error here: the result is ok and holds false, and true means this call
  // made the directory. Callers have to look at both.
  const auto first = make_new_directory(scratch / "d", kOwnerOnly);
  ASSERT_TRUE(first.ok());
  EXPECT_TRUE(*first);
  const auto second = make_new_directory(scratch / "d", kOwnerOnly);
  ASSERT_TRUE(second.ok());
  EXPECT_FALSE(*second);
}

TEST(RegularFileModeTest, GivesThePermissionBitsOfAFileOnly) {
  Scratch scratch;
  std::ofstream(scratch / "file") << "x";
  ::chmod((scratch / "file").c_str(), 0640);
  fs::create_symlink(scratch / "file", scratch / "link");
  // The file type is left out of the result: a regular file's mode word of 0100640 comes back as
  // 0640.
  EXPECT_EQ(regular_file_mode(scratch / "file").value(), 0640u);
  EXPECT_EQ(regular_file_mode(scratch / "link").value(), 0640u);  // what it points to
  fs::create_directory(scratch / "dir");
  EXPECT_EQ(regular_file_mode(scratch / "dir").error(), "not a regular file");
  EXPECT_EQ(regular_file_mode(scratch / "missing").error(),
            "No such file or directory (os error 2)");
}

TEST(ReadFileUpToTest, ReadsWholeFilesWithinTheLimitOnly) {
  Scratch scratch;
  std::ofstream(scratch / "ten") << "0123456789";
  // No text stands for a file longer than the limit, which is a successful read with an empty
  // optional, not an error.
  struct Case {
    std::size_t limit;
    std::optional<std::string> text;
  };
  // The file has 10 bytes, so a limit of 10 still returns all of it and 9 returns nothing, not the
  // first 9 bytes.
  for (const Case& c : {Case{10, "0123456789"}, Case{64, "0123456789"}, Case{9, std::nullopt}}) {
    // Each limit is tried with and without a creation mode, since asking for creation must make no
    // difference to a file that already exists.
    for (const auto create_with : {std::optional<FileMode>{}, std::optional<FileMode>{0600}}) {
      const auto read = read_file_up_to(scratch / "ten", c.limit, create_with);
      ASSERT_TRUE(read.ok()) << read.error();
      EXPECT_EQ(*read, c.text) << c.limit;
    }
  }
  EXPECT_EQ(contents_of(scratch / "ten"), "0123456789");  // never truncated
}

TEST(ReadFileUpToTest, AMissingFileIsAnErrorOrMadeEmptyWithTheModeGiven) {
  Scratch scratch;
  const auto missing = read_file_up_to(scratch / "missing", 10, std::nullopt);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
  EXPECT_FALSE(fs::exists(scratch / "missing"));

  ScopedUmask umask(022);
  const auto created = read_file_up_to(scratch / "new", 10, kOwnerReadWrite);
  ASSERT_TRUE(created.ok()) << created.error();
  // A newly made file gives an empty string, which is distinct from the empty optional that means
  // too long.
  EXPECT_EQ(*created, std::optional<std::string>(""));
  EXPECT_EQ(mode_of(scratch / "new"), 0600u);

  // "new" is the regular file made just above, so nothing can be created beneath it, and the
  // creation mode does not hide that error.
  const auto in_a_file = read_file_up_to(scratch / "new" / "x", 10, kOwnerReadWrite);
  ASSERT_FALSE(in_a_file.ok());
  EXPECT_EQ(in_a_file.error(), "Not a directory (os error 20)");
}

}  // namespace
}  // namespace ivz::platform
