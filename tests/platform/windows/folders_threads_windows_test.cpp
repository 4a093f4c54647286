// The user's folders and threads with a chosen stack on the Windows API.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <thread>

#include "base/thread_name.h"
#include "platform/folders.h"
#include "platform/process.h"
#include "platform/threads.h"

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
  EXPECT_TRUE(fs::equivalent(folder.parent_path().parent_path(), *profile)) << folder;
}

TEST(WindowsFoldersTest, TheTemporaryFolderIsAnExistingAbsoluteFolder) {
  const fs::path folder = temporary_folder();
  EXPECT_TRUE(folder.is_absolute()) << folder;
  EXPECT_TRUE(fs::is_directory(folder)) << folder;
}

TEST(WindowsThreadTest, RunsTheJobOnItsOwnNamedThreadWithTheStackAskedForAndWaits) {
  constexpr std::size_t kStack = 8u << 20;
  std::thread::id job_thread;
  std::string name;
  ULONG_PTR low = 0, high = 0;
  run_on_thread_with_stack(kStack, "context-builder", [&] {
    job_thread = std::this_thread::get_id();
    name = current_thread_name();
    GetCurrentThreadStackLimits(&low, &high);
  });
  EXPECT_NE(job_thread, std::this_thread::get_id());
  EXPECT_NE(job_thread, std::thread::id());
  EXPECT_EQ(name, "context-builder");
  EXPECT_GE(high - low, kStack);
  EXPECT_EQ(current_thread_name(), "main");
}

}  // namespace
}  // namespace ivz::platform
