// The user's folders and threads with a chosen stack on the Windows API.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <thread>

#include "base/thread_name.h"
#include "platform/folders.h"
#include "platform/process.h"
#include "platform/threads.h"
#include "tests/platform/windows/windows_test_support.h"

namespace ivz::platform {
namespace {

namespace fs = std::filesystem;

TEST(WindowsFoldersTest, LocalAppDataIsTheProfilesLocalFolder) {
  const fs::path folder = local_data_folder();
  EXPECT_TRUE(folder.is_absolute()) << folder;
  EXPECT_TRUE(fs::is_directory(folder)) << folder;
  EXPECT_EQ(folder.filename(), "Local");
  EXPECT_EQ(folder.parent_path().filename(), "AppData");
  const auto profile = environment_variable("USERPROFILE");
  ASSERT_TRUE(profile.has_value());
  // Compares the folders on disk rather than their spelling, so a difference in case or a short
  // name does not matter.
  EXPECT_TRUE(fs::equivalent(folder.parent_path().parent_path(), *profile)) << folder;
}

TEST(WindowsFoldersTest, TheTemporaryFolderIsAnExistingAbsoluteFolder) {
  const auto folder = temporary_folder();
  ASSERT_TRUE(folder.ok()) << folder.error();
  EXPECT_TRUE(folder->is_absolute()) << *folder;
  EXPECT_TRUE(fs::is_directory(*folder)) << *folder;
}

// TMP, else TEMP, names the temporary folder; a path there longer than
// MAX_PATH is an error, never an exception out of the seam.
TEST(WindowsFoldersTest, TheTemporaryFolderFollowsTmpThenTempAndRefusesAPathOverMaxPath) {
  // Made before TMP and TEMP are changed, because Scratch itself asks for the temporary folder.
  const testing::Scratch scratch;
  const std::wstring here = scratch.path().wstring();
  // 303 characters with the drive, over MAX_PATH, which is 260.
  const std::wstring too_long = L"C:\\" + std::wstring(300, L'a');
  // A null value unsets the variable. TMP decides alone once it is set: too long a TMP is an error
  // even when TEMP is fine, and a good TMP hides a bad TEMP.
  const struct {
    const char* what;
    const wchar_t* tmp;
    const wchar_t* temp;
    bool found;
  } cases[] = {
      {"TMP too long", too_long.c_str(), nullptr, false},
      {"TEMP too long", nullptr, too_long.c_str(), false},
      {"TMP too long, TEMP fine", too_long.c_str(), here.c_str(), false},
      {"TMP fine, TEMP too long", here.c_str(), too_long.c_str(), true},
      {"TEMP fine", nullptr, here.c_str(), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Both old values come back at the end of each round, so no row sees the variables of the one
    // before.
    const testing::ScopedVariable tmp(L"TMP", c.tmp), temp(L"TEMP", c.temp);
    // Starts out as an error, so if the call throws in a row that should succeed, the ASSERT below
    // stops the test before the missing path is used.
    Result<fs::path> folder = make_error("not run");
    EXPECT_NO_THROW(folder = temporary_folder());
    ASSERT_EQ(folder.ok(), c.found) << (folder.ok() ? folder->string() : folder.error());
    if (c.found) {
      EXPECT_EQ(folder->native(), (scratch.path() / "").native());  // with its final backslash
    } else {
      EXPECT_TRUE(folder.error().starts_with("the temporary folder cannot be used: "))
          << folder.error();
      // Error 206 is ERROR_FILENAME_EXCED_RANGE, a name that is too long.
      EXPECT_TRUE(folder.error().ends_with(" (os error 206)")) << folder.error();
    }
  }
}

TEST(WindowsThreadTest, RunsTheJobOnItsOwnNamedThreadWithTheStackAskedForAndWaits) {
  constexpr std::size_t kStack = 8u << 20;
  std::thread::id job_thread;
  std::string name;
  ULONG_PTR low = 0, high = 0;
  run_on_thread_with_stack(kStack, "context-builder", [&] {
    job_thread = std::this_thread::get_id();
    name = current_thread_name();
    // Gives the limits of the calling thread's stack, so it has to be called inside the job.
    GetCurrentThreadStackLimits(&low, &high);
  });
  EXPECT_NE(job_thread, std::this_thread::get_id());
  // A default id stands for no thread. Without this check a job that never ran would pass the
  // comparison above.
  EXPECT_NE(job_thread, std::thread::id());
  EXPECT_EQ(name, "context-builder");
  EXPECT_GE(high - low, kStack);
  // Naming the job's thread must leave the caller's own name alone.
  EXPECT_EQ(current_thread_name(), "main");
}

}  // namespace
}  // namespace ivz::platform
