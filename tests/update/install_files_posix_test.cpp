// What the updater writes on a POSIX system: the file system's own message,
// and modes that no other account can read or replace whatever the umask.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/file_modes.h"
#include "tests/update/install_test_util.h"
#include "update/installer_files.h"
#include "update/temp_dir.h"

namespace ivz {
namespace {

using testing::make_zip;
using testing::mode_of;
using testing::ScopedUmask;
using testing::ScratchDir;

namespace fs = std::filesystem;

TEST(UpdaterDirectoryTest, ReportsTheFileSystemsMessage) {
  ScratchDir parent;
  const auto dir = make_updater_directory(parent / "missing", "P", "1.0.4");
  ASSERT_FALSE(dir.ok());
  EXPECT_EQ(dir.error(), "No such file or directory (os error 2)");
}

TEST(PrepareInstallerTest, NoOtherAccountCanReadOrReplaceWhatIsWrittenWhateverTheUmask) {
  // Under umask 002 the system's defaults would make all of this group-writable.
  const ScopedUmask group_writable(002);
  ScratchDir temp;
  const auto single =
      prepare_installer(std::vector<std::uint8_t>{0x4D, 0x5A, 0x01}, {"P", "2.0.0", temp.path()});
  ASSERT_TRUE(single.ok()) << single.error();
  EXPECT_EQ(mode_of(single->path.parent_path()), 0700u);
  EXPECT_EQ(mode_of(single->path), 0700u);

  const auto archive = make_zip({{"docs/", "", {}},
                                 {"docs/guide.txt", "g", testing::kArchivedFile | 0664},
                                 {"tools/run.sh", "#!/bin/sh\n", testing::kArchivedFile | 0775},
                                 {"setup.exe", "MZ", testing::kArchivedFile | 0666}});
  const auto unpacked = prepare_installer(archive, {"P", "2.0.0", temp.path()});
  ASSERT_TRUE(unpacked.ok()) << unpacked.error();
  const fs::path dir = unpacked->path.parent_path();
  const std::vector<std::pair<fs::path, unsigned>> expected = {
      {dir, 0700u},           {dir / "docs", 0700u},         {dir / "docs/guide.txt", 0600u},
      {dir / "tools", 0700u}, {dir / "tools/run.sh", 0700u}, {dir / "setup.exe", 0700u},
  };
  for (const auto& [path, mode] : expected) EXPECT_EQ(mode_of(path), mode) << path;
}

}  // namespace
}  // namespace ivz
