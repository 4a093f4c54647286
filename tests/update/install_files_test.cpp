// Recognising the release file, the updater directory, and unpacking ZIP
// releases built at test time with libzip (on Linux and under Wine; the
// POSIX file modes are in install_files_posix_test.cpp).
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <zip.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/update/install_test_util.h"
#include "update/install.h"
#include "update/installer_files.h"
#include "update/installer_kind.h"
#include "update/temp_dir.h"
#include "update/zip_unpack.h"

namespace ivz {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using testing::expect_installer_kinds;
using testing::list_tree;
using testing::make_zip;
using testing::read_file;
using testing::ScratchDir;
using testing::to_bytes;
using testing::write_file;
using testing::ZipEntry;

// Turns a list of int literals into bytes, so that the tables below need no casts. `pad_to` only
// lengthens: {0x4D, 0x5A, 0x90, 0x00} with 64 gives those four bytes and 60 zeros, while a list
// already longer than `pad_to` stays whole.
std::vector<std::uint8_t> bytes_of(std::initializer_list<int> values, std::size_t pad_to = 0) {
  std::vector<std::uint8_t> bytes(values.begin(), values.end());
  if (bytes.size() < pad_to) bytes.resize(pad_to, 0);
  return bytes;
}

// Signatures stand beside near misses, so both the length and the last byte of each check matter.
// Two bytes are enough for an executable, but the MSI signature needs all eight and the PK00 form
// needs the complete local header after it: seven of its eight bytes are refused. Rows with
// `std::nullopt` expect an error, not a default kind.
TEST(InstallerKindTest, RecognisesTheFirstBytes) {
  const std::vector<testing::InstallerKindCase> cases = {
      {"zip local header", bytes_of({0x50, 0x4B, 0x03, 0x04}), InstallerKind::kZip},
      {"zip empty archive", bytes_of({0x50, 0x4B, 0x05, 0x06}), InstallerKind::kZip},
      {"zip spanned", bytes_of({0x50, 0x4B, 0x07, 0x08}), InstallerKind::kZip},
      {"zip PK00 spanned", bytes_of({0x50, 0x4B, 0x30, 0x30, 0x50, 0x4B, 0x03, 0x04}),
       InstallerKind::kZip},
      {"PK00 without the local header", bytes_of({0x50, 0x4B, 0x30, 0x30, 0x50, 0x4B, 0x05, 0x05}),
       std::nullopt},
      {"PK00 cut short", bytes_of({0x50, 0x4B, 0x30, 0x30, 0x50, 0x4B, 0x03}), std::nullopt},
      {"executable", bytes_of({0x4D, 0x5A}), InstallerKind::kNsis},
      {"executable with body", bytes_of({0x4D, 0x5A, 0x90, 0x00}, 64), InstallerKind::kNsis},
      {"msi", bytes_of({0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1}, 512), InstallerKind::kMsi},
      {"msi header cut short", bytes_of({0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A}), std::nullopt},
      {"lower-case mz", bytes_of({0x6D, 0x7A, 0x00}), std::nullopt},
      {"one byte", bytes_of({0x4D}), std::nullopt},
      {"empty", {}, std::nullopt},
      {"PK then other", bytes_of({0x50, 0x4B, 0x01, 0x02}), std::nullopt},
      {"elf", bytes_of({0x7F, 0x45, 0x4C, 0x46}, 16), std::nullopt},
  };
  expect_installer_kinds(cases);
}

// The first directory still exists when the second is requested with the same product and version,
// so only the random suffix can keep the two names apart.
TEST(UpdaterDirectoryTest, NamesTheDirectoryAfterProductAndVersion) {
  ScratchDir parent;
  const auto dir = make_updater_directory(parent.path(), "DOD Ivoreze", "1.0.4");
  ASSERT_TRUE(dir.ok()) << dir.error();
  EXPECT_TRUE(fs::is_directory(*dir));
  EXPECT_EQ(dir->parent_path(), parent.path());
  EXPECT_THAT(dir->filename().string(), testing::HasRandomSuffix("DOD Ivoreze-1.0.4-updater-"));
  const auto second = make_updater_directory(parent.path(), "DOD Ivoreze", "1.0.4");
  ASSERT_TRUE(second.ok());
  EXPECT_NE(*dir, *second);
}

// 400 suffixes of six characters give 2400 draws. If letters of both cases and digits are equally
// likely, a missing group is practically impossible, so a failure here points at the generator and
// not at bad luck.
TEST(UpdaterDirectoryTest, RandomSuffixesUseTheWholeAlphabet) {
  std::string seen;
  for (int i = 0; i < 400; ++i) {
    const std::string suffix = random_directory_suffix();
    ASSERT_THAT(suffix, testing::HasRandomSuffix(""));
    seen += suffix;
  }
  EXPECT_NE(seen.find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ"), std::string::npos);
  EXPECT_NE(seen.find_first_of("abcdefghijklmnopqrstuvwxyz"), std::string::npos);
  EXPECT_NE(seen.find_first_of("0123456789"), std::string::npos);
}

// The first two names are taken, once by a directory and once by a plain file, and both must count
// as occupied. The counter ending at 3 shows that one suffix is drawn per attempt and that drawing
// stops at the first free name. A fourth draw would make `suffixes.at` throw.
TEST(UpdaterDirectoryTest, RetriesANameThatIsTaken) {
  ScratchDir parent;
  fs::create_directory(parent / "P-1.0.4-updater-AAAAAA");
  testing::write_file(parent / "P-1.0.4-updater-BBBBBB", "a file takes the name too");
  std::vector<std::string> suffixes = {"AAAAAA", "BBBBBB", "CCCCCC"};
  std::size_t next = 0;
  const auto dir =
      make_updater_directory(parent.path(), "P", "1.0.4", [&] { return suffixes.at(next++); });
  ASSERT_TRUE(dir.ok()) << dir.error();
  EXPECT_EQ(dir->filename(), "P-1.0.4-updater-CCCCCC");
  EXPECT_EQ(next, 3u);
}

// Runs the two steps in the order they depend on each other: `find_unpacked_installer` works on
// the value that `unpack_zip` returned. The expected tree is in sorted order because `list_tree`
// sorts, so it says nothing about the order of writing.
TEST(ZipUnpackTest, UnpacksTheWholeArchiveAndFindsTheInstaller) {
  ScratchDir dir;
  const auto archive = make_zip({{"readme.txt", "read me", {}},
                                 {"docs/", "", {}},
                                 {"docs/guide.txt", "guide", {}},
                                 {"setup.exe", "MZ installer", {}}});
  const auto unpacked = unpack_zip(archive, dir.path());
  ASSERT_TRUE(unpacked.ok()) << unpacked.error();
  EXPECT_THAT(list_tree(dir.path()),
              ElementsAre("docs", "docs/guide.txt", "readme.txt", "setup.exe"));
  EXPECT_EQ(read_file(dir / "docs/guide.txt"), "guide");
  const auto found = find_unpacked_installer(*unpacked);
  ASSERT_TRUE(found.ok()) << found.error();
  EXPECT_EQ(found->path, dir / "setup.exe");
  EXPECT_EQ(found->kind, InstallerKind::kNsis);
  EXPECT_EQ(read_file(found->path), "MZ installer");
}

TEST(ZipUnpackTest, FindsAnMsiPackage) {
  ScratchDir dir;
  const auto unpacked =
      unpack_zip(make_zip({{"notes.md", "n", {}}, {"app.msi", "package", {}}}), dir.path());
  ASSERT_TRUE(unpacked.ok());
  const auto found = find_unpacked_installer(*unpacked);
  ASSERT_TRUE(found.ok());
  EXPECT_EQ(found->path, dir / "app.msi");
  EXPECT_EQ(found->kind, InstallerKind::kMsi);
}

// Unpacking must succeed for each of these archives, and only the search afterwards may fail. The
// rows cover an installer in a subfolder, an upper-case extension, an extension that is not the
// last one, a folder named like a program, and an archive with no entries.
TEST(ZipUnpackTest, NeedsAnInstallerAtTheTopLevel) {
  const std::vector<std::vector<ZipEntry>> archives = {
      {{"readme.txt", "r", {}}, {"bin/setup.exe", "MZ", {}}},
      {{"setup.EXE", "upper-case extension", {}}, {"setup.exe.txt", "x", {}}},
      {{"tools.exe/", "", {}}, {"tools.exe/inner.txt", "a folder is no installer", {}}},
      {},
  };
  for (const auto& entries : archives) {
    ScratchDir dir;
    const auto unpacked = unpack_zip(make_zip(entries), dir.path());
    ASSERT_TRUE(unpacked.ok());
    const auto found = find_unpacked_installer(*unpacked);
    ASSERT_FALSE(found.ok());
    EXPECT_EQ(found.error(), "binary for the current target not found in the archive");
  }
}

// In the first case z-setup.exe wins although it sorts last by name. In the second the text file
// is passed over and app.msi is taken ahead of a.exe, so neither the alphabet nor the kind of
// installer decides, only the position in the archive.
TEST(ZipUnpackTest, TakesTheFirstInstallerInTheArchivesOwnOrder) {
  // Directory listings come in hash order; only the archive's order is stable.
  const std::vector<std::pair<std::vector<ZipEntry>, std::string>> cases = {
      {{{"z-setup.exe", "MZ", {}}, {"a-setup.msi", "msi", {}}, {"b-setup.exe", "MZ", {}}},
       "z-setup.exe"},
      {{{"readme.txt", "r", {}}, {"app.msi", "msi", {}}, {"a.exe", "MZ", {}}, {"b.exe", "MZ", {}}},
       "app.msi"},
  };
  for (const auto& [entries, expected] : cases) {
    ScratchDir dir;
    const auto unpacked = unpack_zip(make_zip(entries), dir.path());
    ASSERT_TRUE(unpacked.ok()) << unpacked.error();
    const auto found = find_unpacked_installer(*unpacked);
    ASSERT_TRUE(found.ok()) << found.error();
    EXPECT_EQ(found->path, dir / expected);
  }
}

// Names are compared after normalising: "./setup.exe" and "sub\app.exe" collide with "setup.exe"
// and "sub/app.exe", and the error quotes the normalised form. Even readme.txt, which comes first
// and is harmless, must not be written.
TEST(ZipUnpackTest, RefusesANameThatAppearsTwiceAndWritesNothing) {
  // libzip refuses to write two entries of one name, so the second is
  // renamed in the finished archive's bytes (the central directory and the
  // local header both carry the name).
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"setup.exe", "setup.exe"},
      {"./setup.exe", "setup.exe"},
      {"sub\\app.exe", "sub/app.exe"},
  };
  for (const auto& [second, reported] : cases) {
    SCOPED_TRACE(second);
    // The placeholder has exactly the length of the final name, 11 letters for "./setup.exe",
    // because the archive stores name lengths and offsets that an in-place replacement must leave
    // valid. The letter Q occurs in no other name or content here, so the search hits nothing
    // else.
    const std::string placeholder(second.size(), 'Q');
    auto archive = make_zip({{"readme.txt", "r", {}},
                             {reported == "setup.exe" ? "setup.exe" : "sub/app.exe", "MZ one", {}},
                             {placeholder, "MZ two", {}}});
    const std::string text(archive.begin(), archive.end());
    std::string renamed = text;
    // Replaces every occurrence, since changing only one of the two copies of the name would leave
    // the local header and the central directory in disagreement. The checksum of an entry covers
    // its data and not its name, so it still matches.
    for (std::size_t at = renamed.find(placeholder); at != std::string::npos;
         at = renamed.find(placeholder, at + 1)) {
      renamed.replace(at, placeholder.size(), second);
    }
    ScratchDir outside;
    const fs::path dir = outside / "target";
    fs::create_directory(dir);
    const auto result = unpack_zip(to_bytes(renamed), dir);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "the archive entry `" + reported + "` appears more than once");
    EXPECT_THAT(list_tree(outside.path()), ElementsAre("target"));
  }
}

// The names cover parent steps, absolute paths, drive prefixes and a colon that names a stream on
// Windows, with both kinds of slash. The Windows forms must be refused on Linux too. "sub/.."
// leads back to the target itself, which is no place for a file, and the message quotes the name
// as it was archived.
TEST(ZipUnpackTest, RefusesEntriesThatLeaveTheDirectoryAndWritesNothing) {
  const std::vector<std::string> escaping = {
      "../evil.exe", "sub/../../evil.exe", "/tmp/evil.exe", "..\\evil.exe", "sub\\..\\..\\evil.exe",
      "\\evil.exe",  "C:evil.exe",         "C:\\evil.exe",  "c:/evil.exe",  "..",
      "sub/..",      "setup.exe:stream",
  };
  for (const std::string& name : escaping) {
    SCOPED_TRACE(name);
    ScratchDir outside;
    // The target lies one level below the scratch directory, so a file written through "../" would
    // land in `outside` and show up in the listing, and would still be removed with it.
    const fs::path dir = outside / "target";
    fs::create_directory(dir);
    // The good entry comes first: nothing may be written before the bad one is seen.
    const auto archive = make_zip({{"setup.exe", "MZ", {}}, {name, "evil", {}}});
    const auto result = unpack_zip(archive, dir);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(),
              "the archive entry `" + name + "` points outside the target directory");
    EXPECT_THAT(list_tree(outside.path()), ElementsAre("target"));
  }
  // An absolute name would bypass the scratch directory, so the listings above could not reveal
  // it. This check assumes that no such file existed before the test began.
  EXPECT_FALSE(fs::exists("/tmp/evil.exe"));
}

// The contents of a link entry are its destination, here the directory around the target. If the
// link were created, the second entry would be written through it and appear as evil.exe in
// `outside`.
TEST(ZipUnpackTest, RefusesSymbolicLinks) {
  ScratchDir outside;
  const fs::path dir = outside / "target";
  fs::create_directory(dir);
  const auto archive = make_zip({{"link", outside.path().string(), testing::kArchivedLink | 0777},
                                 {"link/evil.exe", "evil", {}}});
  const auto result = unpack_zip(archive, dir);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "the archive entry `link` is a symbolic link");
  EXPECT_THAT(list_tree(outside.path()), ElementsAre("target"));
}

// The archive has no directory entries, so the parents "a" and "a/b" have to be created for the
// file. Empty and "." steps drop out of the path: "a//b/./c.txt" becomes "a/b/c.txt". The modes
// 0755 and 0644 differ in the owner's execute bit, which the last two checks tell apart.
TEST(ZipUnpackTest, KeepsExecutePermissionsAndHarmlessDotSteps) {
  ScratchDir dir;
  const auto archive = make_zip({{"./setup.exe", "#!/bin/sh\n", testing::kArchivedFile | 0755},
                                 {"a//b/./c.txt", "c", testing::kArchivedFile | 0644}});
  ASSERT_TRUE(unpack_zip(archive, dir.path()).ok());
  EXPECT_THAT(list_tree(dir.path()), ElementsAre("a", "a/b", "a/b/c.txt", "setup.exe"));
  EXPECT_TRUE(testing::owner_may_execute(dir / "setup.exe"));
  EXPECT_FALSE(testing::owner_may_execute(dir / "a/b/c.txt"));
}

// The closing record of a ZIP without a comment is 22 bytes long, so cutting 30 removes all of it
// and the last 8 bytes of the central directory. The reader's wording must come through unchanged.
TEST(ZipUnpackTest, PassesTheReadersMessageForBrokenArchives) {
  ScratchDir dir;
  auto archive = make_zip({{"setup.exe", std::string(4096, 'x'), {}}});
  archive.resize(archive.size() - 30);  // the end of central directory is gone
  const auto result = unpack_zip(archive, dir.path());
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "Not a zip archive");
  EXPECT_TRUE(list_tree(dir.path()).empty());
}

// The input has one byte after each signature, and the comparison of the written file with
// `c.bytes` shows that nothing is added or lost. The kind decides the extension, while product and
// version form the names of both the file and its directory.
TEST(PrepareInstallerTest, WritesAnExecutableOrPackageUnderItsName) {
  struct Case {
    std::vector<std::uint8_t> bytes;
    InstallerKind kind;
    std::string file_name;
  };
  const std::vector<Case> cases = {
      {bytes_of({0x4D, 0x5A, 0x01}), InstallerKind::kNsis, "DOD Ivoreze-1.0.4-installer.exe"},
      {bytes_of({0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1, 0x02}), InstallerKind::kMsi,
       "DOD Ivoreze-1.0.4-installer.msi"},
  };
  for (const Case& c : cases) {
    ScratchDir temp;
    const auto found = prepare_installer(c.bytes, {"DOD Ivoreze", "1.0.4", temp.path()});
    ASSERT_TRUE(found.ok()) << found.error();
    EXPECT_EQ(found->kind, c.kind);
    EXPECT_EQ(found->path.filename(), c.file_name);
    EXPECT_THAT(found->path.parent_path().filename().string(),
                testing::HasRandomSuffix("DOD Ivoreze-1.0.4-updater-"));
    EXPECT_EQ(to_bytes(read_file(found->path)), c.bytes);
    EXPECT_TRUE(testing::owner_may_execute(found->path));
  }
}

// `unpack_zip` leaves a text file archived as 0644 without the execute bit, as an earlier test
// shows, yet the installer chosen here must come out executable.
TEST(PrepareInstallerTest, UnpacksZipReleases) {
  ScratchDir temp;
  // Made as on Windows: no execute bit, which the launcher here needs.
  const auto archive =
      make_zip({{"readme.txt", "r", {}}, {"setup.exe", "MZ", testing::kArchivedFile | 0644}});
  const auto found = prepare_installer(archive, {"P", "2.0.0", temp.path()});
  ASSERT_TRUE(found.ok()) << found.error();
  EXPECT_EQ(found->path.filename(), "setup.exe");
  EXPECT_EQ(found->kind, InstallerKind::kNsis);
  EXPECT_TRUE(testing::owner_may_execute(found->path));
}

// The scratch directory is the parent in which the updater directory would be made, so an empty
// listing shows that no directory remains, not merely no file.
TEST(PrepareInstallerTest, WritesNothingForAFileThatIsNoInstaller) {
  ScratchDir temp;
  const auto found = prepare_installer(to_bytes("#!/bin/sh\n"), {"P", "2.0.0", temp.path()});
  ASSERT_FALSE(found.ok());
  EXPECT_EQ(found.error(), "invalid updater binary format");
  EXPECT_TRUE(list_tree(temp.path()).empty());
}

// The two archives fail at different points. The first is refused while its entries are checked.
// The second unpacks, and only then is no installer found, so a directory that already holds
// readme.txt has to be removed again.
TEST(PrepareInstallerTest, ARefusedArchiveLeavesNoDirectoryBehind) {
  const std::vector<std::vector<ZipEntry>> refused = {
      {{"setup.exe", "MZ", {}}, {"../evil.exe", "evil", {}}},
      {{"readme.txt", "no installer here", {}}},
  };
  for (const auto& entries : refused) {
    ScratchDir temp;
    const auto found = prepare_installer(make_zip(entries), {"P", "2.0.0", temp.path()});
    ASSERT_FALSE(found.ok());
    EXPECT_TRUE(list_tree(temp.path()).empty()) << found.error();
  }
}

// The package is tried both bare and inside a ZIP, where its kind only becomes known after
// unpacking. Both must end in the same message, with nothing left in the temporary parent.
TEST(InstallReleaseTest, AnMsiReleaseIsRefusedWhereThereIsNoMsiexec) {
  // A planted msiexec.exe in the current directory must never be reached.
  ScratchDir cwd;
  write_file(cwd / "msiexec.exe", "#!/bin/sh\ntouch ran\n");
  fs::permissions(cwd / "msiexec.exe", fs::perms::owner_all);
  const fs::path previous = fs::current_path();
  fs::current_path(cwd.path());

  const auto msi = bytes_of({0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1, 0x02});
  const auto zipped_msi = make_zip({{"app.msi", std::string(msi.begin(), msi.end()), {}}});
  for (const auto& bytes : {msi, zipped_msi}) {
    ScratchDir temp;
    std::vector<int> exits;
    InstallEnvironment environment;
    environment.product_name = "P";
    environment.temp_parent = temp.path();
    // Records the status instead of ending the process. An empty list afterwards shows that the
    // refusal returns to the caller and never reaches the exit.
    environment.exit = [&exits](int status) { exits.push_back(status); };
    UpdateHandle handle;
    handle.version = "2.0.0";
    const auto installed = install_release(handle, bytes, environment);
    ASSERT_FALSE(installed.ok());
    EXPECT_EQ(installed.error(), kMsiUnsupportedMessage);
    EXPECT_TRUE(exits.empty());
    EXPECT_TRUE(list_tree(temp.path()).empty());
  }
  // Leaves the scratch directory before its destructor deletes it, since the current directory is
  // shared by the whole process.
  fs::current_path(previous);
  EXPECT_FALSE(fs::exists(cwd / "ran"));
}

}  // namespace
}  // namespace ivz
