// Files on the Windows API: exclusive creation, private directories, bounded
// reads, and atomic replacement while another handle has the old file open.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/files.h"
#include "tests/platform/windows/windows_test_support.h"

namespace ivz::platform {
namespace {

using testing::contents_of;
using testing::Scratch;

namespace fs = std::filesystem;

// The span borrows the characters of `text` and is valid only while they live; the string literals
// passed in these tests last for the whole run.
std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Binary mode keeps the runtime from turning a newline into CR LF, so the file holds exactly the
// bytes of `text`. The stream is a temporary, closed at the end of the statement, so no handle is
// left to get in the way of a later replacement.
void write_text(const fs::path& path, std::string_view text) {
  std::ofstream(path, std::ios::binary) << text;
}

// A handle on `path` as another reader holds it: `share` says what it lets
// others do meanwhile.
class OpenReader {
 public:
  OpenReader(const fs::path& path, DWORD share)
      : handle_(
            CreateFileW(path.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, 0, nullptr)) {
    // A constructor cannot use the ASSERT macros, which return from the function, so a failed open
    // is only recorded and the test goes on.
    EXPECT_NE(handle_, INVALID_HANDLE_VALUE) << path;
  }
  ~OpenReader() { CloseHandle(handle_); }
  // The object owns its handle; a copy would close the same handle a second time.
  OpenReader(const OpenReader&) = delete;
  OpenReader& operator=(const OpenReader&) = delete;
  std::string read_all() {
    std::string text;
    char buffer[256];
    DWORD got = 0;
    // At the end of the file ReadFile succeeds with `got` at 0, while on an error it returns
    // false; the loop needs both conditions to stop in either case.
    while (ReadFile(handle_, buffer, sizeof buffer, &got, nullptr) && got > 0) {
      text.append(buffer, got);
    }
    return text;
  }

 private:
  HANDLE handle_;
};

// The iterator gives names in no specified order, so a folder expected to hold several names would
// need sorting before a comparison. The tests here compare one name or just the count.
std::vector<std::string> entries_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

using Names = std::vector<std::string>;

// A folder takes the name just as a file does: both give error 80, ERROR_FILE_EXISTS. The old
// contents are read afterwards to show that a refused write changed nothing.
TEST(WindowsNewFileTest, ExclusiveCreationRefusesAnyExistingName) {
  Scratch scratch;
  write_text(scratch / "taken", "first");
  fs::create_directory(scratch / "folder");
  for (const char* name : {"taken", "folder"}) {
    const auto created = NewFile::create(scratch / name, kOwnerReadWrite);
    ASSERT_FALSE(created.ok()) << name;
    EXPECT_TRUE(created.error().ends_with(" (os error 80)")) << created.error();
    const auto written = write_new_file(scratch / name, bytes_of("second"), kOwnerReadWrite);
    EXPECT_FALSE(written.ok()) << name;
  }
  EXPECT_EQ(contents_of(scratch / "taken"), "first");
  ASSERT_TRUE(write_new_file(scratch / "new", bytes_of("made"), kOwnerReadWrite).ok());
  EXPECT_EQ(contents_of(scratch / "new"), "made");
}

// create_unique writes the name it chose back into its argument: both strings start out equal and
// must differ afterwards, with the X's replaced. A name without the X's is refused.
TEST(WindowsNewFileTest, UniqueNamesAreFreshAndFollowTheTemplate) {
  Scratch scratch;
  std::string first = (scratch / "file-XXXXXX").string();
  std::string second = first;
  auto a = NewFile::create_unique(first, kOwnerReadWrite);
  auto b = NewFile::create_unique(second, kOwnerReadWrite);
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_NE(first, second);
  for (const std::string& name : {first, second}) {
    EXPECT_TRUE(fs::exists(name));
    EXPECT_EQ(name.find("XXXXXX"), std::string::npos);
  }
  std::string bad = (scratch / "no-template").string();
  EXPECT_FALSE(NewFile::create_unique(bad, kOwnerReadWrite).ok());
}

TEST(WindowsReplaceFileTest, ReplacesWhileAReaderHoldsTheOldFileOpen) {
  Scratch scratch;
  const fs::path file = scratch / ".cookies";
  write_text(file, "[old]");
  {
    // FILE_SHARE_DELETE is what lets the name be given to another file while this handle is open.
    // After the replacement, opening by name finds the new text and the old handle still reads the
    // old one.
    OpenReader reader(file, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
    const auto replaced = replace_file_atomically(file, std::string_view("[new]"), kOwnerReadWrite);
    ASSERT_TRUE(replaced.ok()) << replaced.error();
    EXPECT_EQ(contents_of(file), "[new]");
    EXPECT_EQ(reader.read_all(), "[old]");  // the reader keeps what it opened
  }
  // The old data went when its last handle closed; no temporary is left.
  EXPECT_EQ(entries_in(scratch.path()), Names{".cookies"});
  // Our own bounded read holds the file the same way.
  const auto read = read_file_up_to(file, 100, std::nullopt);
  // The result holds an optional: the outer check is for an error, the inner one for a file over
  // the limit. Hence the two stars below, one for each layer.
  ASSERT_TRUE(read.ok() && read->has_value());
  EXPECT_EQ(**read, "[new]");
}

TEST(WindowsReplaceFileTest, AHandleThatForbidsReplacingLeavesTheOldFileWholeAndNoTemporary) {
  Scratch scratch;
  const fs::path file = scratch / ".cookies";
  write_text(file, "[old]");
  {
    // Without FILE_SHARE_DELETE the system refuses the rename with error 32, a sharing violation.
    // The replacement must then remove its temporary file itself, which the listing below checks.
    OpenReader reader(file, FILE_SHARE_READ | FILE_SHARE_WRITE);
    const auto replaced = replace_file_atomically(file, std::string_view("[new]"), kOwnerReadWrite);
    ASSERT_FALSE(replaced.ok());
    EXPECT_TRUE(replaced.error().starts_with("could not rename ")) << replaced.error();
    EXPECT_TRUE(replaced.error().ends_with(" (os error 32)")) << replaced.error();
  }
  EXPECT_EQ(contents_of(file), "[old]");
  EXPECT_EQ(entries_in(scratch.path()), Names{".cookies"});
  // Once the handle is gone the next save goes through.
  ASSERT_TRUE(replace_file_atomically(file, std::string_view("[new]"), kOwnerReadWrite).ok());
  EXPECT_EQ(contents_of(file), "[new]");
}

// Another program (a virus scanner, a backup tool) opens and closes the file
// over and over, in a share mode that forbids delete, while saves run: each
// save goes through or is refused, every read and the file at the end are
// one save's text whole, and the next clean-up leaves no name but the file's.
TEST(WindowsReplaceFileTest, AReaderForbiddingDeleteRacingSavesLeavesAWholeFileAndNoOtherName) {
  // Each save is 4096 copies of one letter, so the first byte tells what all the others must be.
  // Save 0 gives 'a', save 27 gives 'b' again, and save 200 gives 's' (200 % 26 = 18).
  auto text_of = [](int save) { return std::string(4096, static_cast<char>('a' + save % 26)); };
  for (const DWORD share :
       {0ul, DWORD{FILE_SHARE_READ}, DWORD{FILE_SHARE_READ | FILE_SHARE_WRITE}}) {
    SCOPED_TRACE("the reader shares " + std::to_string(share));
    Scratch scratch;
    const fs::path file = scratch / ".cookies";
    write_text(file, text_of(0));
    std::atomic<bool> saving = true;
    std::atomic<int> torn_reads = 0;
    std::thread reader([&] {
      while (saving) {
        const HANDLE handle =
            CreateFileW(file.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, 0, nullptr);
        // An open can fail while a save is replacing the file; the reader just tries again,
        // checking `saving` first.
        if (handle == INVALID_HANDLE_VALUE) continue;
        // Twice the size of a save, so a file that had grown too long would be seen as well as one
        // cut short.
        char buffer[8192];
        DWORD got = 0;
        // `got > 0` comes first because buffer[0] means nothing after an empty read. The letter
        // gives the save's number modulo 26, enough to build the whole expected text.
        if (ReadFile(handle, buffer, sizeof buffer, &got, nullptr) && got > 0 &&
            std::string_view(buffer, got) != text_of(buffer[0] - 'a')) {
          ++torn_reads;
        }
        CloseHandle(handle);
      }
    });
    int last_saved = 0, refused = 0;
    // A refusal is allowed, so only the last save that went through counts. If all were refused,
    // last_saved stays 0, which matches the text written before the race.
    for (int save = 1; save <= 200; ++save) {
      if (replace_file_atomically(file, text_of(save), kOwnerReadWrite).ok()) {
        last_saved = save;
      } else {
        ++refused;
      }
    }
    // The reader must be stopped and joined before the checks: afterwards it holds no handle that
    // could block the final read or the clean-up. A thread still joinable when destroyed would end
    // the program.
    saving = false;
    reader.join();
    SCOPED_TRACE(std::to_string(refused) + " of 200 saves refused");
    EXPECT_EQ(torn_reads, 0);
    EXPECT_EQ(contents_of(file), text_of(last_saved));
    // The race may leave temporary names that could not be removed at the time, so the clean-up
    // runs before the folder is listed.
    remove_leftover_replacements(file);
    EXPECT_EQ(entries_in(scratch.path()), Names{".cookies"});
  }
}

TEST(WindowsReplaceFileTest, MakesTheFileWhenThereIsNoneAndRunsTheHookBeforeTheRename) {
  Scratch scratch;
  const fs::path file = scratch / ".cookies";
  bool file_absent_at_hook = false;
  // At the hook the folder holds one entry that is not the final name: the new text under its
  // temporary name. The flag starts out false, so a hook that never runs fails the test too.
  const auto made = replace_file_atomically(file, bytes_of("[]"), kOwnerReadWrite, [&] {
    file_absent_at_hook = !fs::exists(file) && entries_in(scratch.path()).size() == 1;
  });
  ASSERT_TRUE(made.ok()) << made.error();
  EXPECT_TRUE(file_absent_at_hook);
  EXPECT_EQ(contents_of(file), "[]");
  EXPECT_EQ(entries_in(scratch.path()), Names{".cookies"});
}

TEST(WindowsPrivateDirectoryTest, MakesMissingParentsAndRefusesAFileInTheWay) {
  Scratch scratch;
  const fs::path data = scratch / "AppData\\Local\\be.varnholt.erp.preprod";
  ASSERT_TRUE(create_private_directory(data).ok());
  EXPECT_TRUE(fs::is_directory(data));
  EXPECT_TRUE(create_private_directory(data).ok());  // already there
  write_text(scratch / "file", "in the way");
  // The second path lies beneath a file, so the failure comes from a parent; the message must
  // still name the whole path asked for.
  for (const fs::path& path : {scratch / "file", scratch / "file\\data"}) {
    const auto made = create_private_directory(path);
    ASSERT_FALSE(made.ok()) << path;
    EXPECT_TRUE(made.error().starts_with("cannot create the directory " + path.string() + ": "))
        << made.error();
  }
  EXPECT_EQ(contents_of(scratch / "file"), "in the way");
  EXPECT_FALSE(create_private_directory("").ok());
  // The result tells two successes apart: true when this call made the folder, false when it was
  // there already. Scratch relies on this to pick a name nobody else has.
  const auto fresh = make_new_directory(scratch / "fresh", kOwnerOnly);
  ASSERT_TRUE(fresh.ok());
  EXPECT_TRUE(*fresh);
  const auto again = make_new_directory(scratch / "fresh", kOwnerOnly);
  ASSERT_TRUE(again.ok());
  EXPECT_FALSE(*again);
}

TEST(WindowsReadFileTest, ReadsWithinTheLimitAndCreatesAMissingFileEmpty) {
  Scratch scratch;
  write_text(scratch / "ten", "0123456789");
  // The limit is inclusive: ten bytes fit a limit of 10. With a limit of 9 the read still succeeds
  // but gives no text, rather than the first nine bytes.
  const struct {
    std::size_t limit;
    std::optional<std::string> text;
  } cases[] = {{10, "0123456789"}, {100, "0123456789"}, {9, std::nullopt}};
  for (const auto& c : cases) {
    const auto read = read_file_up_to(scratch / "ten", c.limit, std::nullopt);
    ASSERT_TRUE(read.ok()) << read.error();
    EXPECT_EQ(*read, c.text) << c.limit;
  }
  const auto missing = read_file_up_to(scratch / "missing", 10, std::nullopt);
  ASSERT_FALSE(missing.ok());
  EXPECT_TRUE(missing.error().ends_with(" (os error 2)")) << missing.error();
  // A mode as the third argument asks for a missing file to be created; nullopt, as above, makes
  // it error 2, file not found.
  const auto created = read_file_up_to(scratch / "missing", 10, kOwnerReadWrite);
  ASSERT_TRUE(created.ok()) << created.error();
  EXPECT_EQ(*created, std::optional<std::string>(""));
  EXPECT_TRUE(fs::is_regular_file(scratch / "missing"));
  // Opening to create never truncates what is there.
  const auto kept = read_file_up_to(scratch / "ten", 100, kOwnerReadWrite);
  ASSERT_TRUE(kept.ok());
  EXPECT_EQ(*kept, std::optional<std::string>("0123456789"));
}

// Only one attribute is kept, so a mode does not come back as it was given: 0400 has no write bit,
// sets read-only and reads back as 0444.
TEST(WindowsFileModeTest, TheReadOnlyAttributeStandsForTheWriteBits) {
  Scratch scratch;
  ASSERT_TRUE(write_new_file(scratch / "rw", bytes_of("x"), kOwnerReadWrite).ok());
  ASSERT_TRUE(write_new_file(scratch / "ro", bytes_of("x"), 0400).ok());
  EXPECT_EQ(*regular_file_mode(scratch / "rw"), 0666u);
  EXPECT_EQ(*regular_file_mode(scratch / "ro"), 0444u);
  EXPECT_EQ(regular_file_mode(scratch.path()).error(), "not a regular file");
  SetFileAttributesW((scratch / "ro").c_str(), FILE_ATTRIBUTE_NORMAL);  // so it can be removed
}

}  // namespace
}  // namespace ivz::platform
