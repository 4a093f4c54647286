// The launcher starts a real program (a shell script standing in for the
// installer) and ends the process; failures carry the system's message.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/update/install_test_util.h"
#include "update/launcher.h"

namespace ivz {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using testing::lines_of;
using testing::read_file;
using testing::ScratchDir;
using testing::wait_for_file;
using testing::write_file;

// An "installer" that writes one argument per line into `record`, whole or not at all.
fs::path write_recording_installer(const ScratchDir& dir, const fs::path& record) {
  // The name ends in .exe, but the system starts the file through its "#!" line, so the extension
  // plays no part here.
  const fs::path script = dir / "setup.exe";
  write_file(script, testing::recording_installer_script(record));
  // `write_file` sets no execute bit, and without one the start would fail with "Permission
  // denied".
  fs::permissions(script, fs::perms::owner_all);
  return script;
}

InstallOptions with_app_args(std::vector<std::string> app_args) {
  InstallOptions options;
  options.app_args = std::move(app_args);
  return options;
}

// The hooks write into the caller's `steps` by reference, so that vector must outlive them. The
// exit hook returns, which lets `launch_installer_and_exit` come back to the test with a result.
ExitHooks recording_hooks(std::vector<std::string>& steps) {
  ExitHooks hooks;
  hooks.cleanup_before_exit = [&steps] { steps.push_back("cleanup"); };
  hooks.exit = [&steps](int status) { steps.push_back("exit " + std::to_string(status)); };
  return hooks;
}

// The parameters include a space, quotes, backslashes and an empty string. Each must arrive as one
// unchanged argument, which would fail if a shell split or unquoted them on the way.
TEST(LauncherTest, StartsTheFileWithTheParametersAsArguments) {
  ScratchDir dir;
  const fs::path record = dir / "args.txt";
  const InstallerCommand command{write_recording_installer(dir, record).string(),
                                 {"/P", "/UPDATE", "/R", "/ARGS", R"("C:\My Files\\")", ""}};
  const auto pid = start_installer(command);
  ASSERT_TRUE(pid.ok()) << pid.error();
  int status = 0;
  // Waiting for the child first means that the script has finished and its record is in place, so
  // no polling is needed before reading it.
  ASSERT_EQ(waitpid(*pid, &status, 0), *pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_THAT(lines_of(read_file(record)),
              ElementsAre("/P", "/UPDATE", "/R", "/ARGS", R"("C:\My Files\\")", ""));
}

// Each start fails for a different reason: no file, no execute bit, a directory, and an executable
// file whose contents the system cannot run. The errors must come back from `start_installer`
// itself and not surface later as the exit status of a child.
TEST(LauncherTest, ReportsTheSystemsMessageWhenTheFileCannotStart) {
  ScratchDir dir;
  write_file(dir / "not-executable.exe", "#!/bin/sh\nexit 0\n");
  fs::permissions(dir / "not-executable.exe", fs::perms::owner_read | fs::perms::owner_write);
  write_file(dir / "no-interpreter.exe", "MZ\x90\x00 not a program here");
  fs::permissions(dir / "no-interpreter.exe", fs::perms::owner_all);
  const std::vector<std::pair<fs::path, std::string>> cases = {
      {dir / "missing.exe", "No such file or directory (os error 2)"},
      {dir / "not-executable.exe", "Permission denied (os error 13)"},
      {dir.path(), "Permission denied (os error 13)"},
      {dir / "no-interpreter.exe", "Exec format error (os error 8)"},
  };
  for (const auto& [file, message] : cases) {
    const auto started = start_installer({file.string(), {"/P"}});
    ASSERT_FALSE(started.ok()) << file;
    EXPECT_EQ(started.error(), message) << file;
  }
}

// The clean-up has to come before the command is built, and the exit only after a successful
// start. The application's argument arrives wrapped in quotes after /ARGS.
TEST(LauncherTest, CleansUpBeforeBuildingTheCommandThenExitsWithZero) {
  ScratchDir dir;
  const fs::path record = dir / "args.txt";
  const fs::path script = write_recording_installer(dir, record);
  std::vector<std::string> steps;
  const auto result = launch_installer_and_exit(
      [&] {
        steps.push_back("command");
        return nsis_command(script.string(), with_app_args({"/flag"}));
      },
      recording_hooks(steps));
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_THAT(steps, ElementsAre("cleanup", "command", "exit 0"));
  // No process id is returned on this path, so the finished record is the only sign that the
  // installer ran.
  ASSERT_TRUE(wait_for_file(record));
  EXPECT_THAT(lines_of(read_file(record)),
              ElementsAre("/P", "/UPDATE", "/R", "/ARGS", "\"/flag\""));
  // Reaps the children left by the test until `waitpid` returns -1, so the script has ended before
  // its directory is removed.
  while (waitpid(-1, nullptr, 0) > 0) {
  }
}

// The exit hook must not run when the start fails, so the application stays alive to show the
// error. The clean-up has already happened by then and is not undone.
TEST(LauncherTest, AFailedStartKeepsTheProcessAfterTheCleanUp) {
  ScratchDir dir;
  std::vector<std::string> steps;
  const auto result = launch_installer_and_exit(
      [&] { return nsis_command((dir / "missing.exe").string(), {}); }, recording_hooks(steps));
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "No such file or directory (os error 2)");
  EXPECT_THAT(steps, ElementsAre("cleanup"));
}

// `EXPECT_EXIT` runs the block in a child process, where empty hooks select the real exit. Status
// 3 keeps a launch that returns distinct from the expected 0. The installer is then no child of
// this process, so the test polls for its record instead of calling `waitpid`.
TEST(LauncherDeathTest, TheRealExitEndsTheProcessWithZeroAndTheInstallerRuns) {
  ScratchDir dir;
  const fs::path record = dir / "args.txt";
  const fs::path script = write_recording_installer(dir, record);
  EXPECT_EXIT(
      {
        const auto result = launch_installer_and_exit(
            [&] { return nsis_command(script.string(), {}); }, ExitHooks{});
        // Reached only when the start failed.
        std::fprintf(stderr, "%s\n", result.ok() ? "returned" : result.error().c_str());
        std::_Exit(3);
      },
      ::testing::ExitedWithCode(0), "");
  ASSERT_TRUE(wait_for_file(record));
  EXPECT_THAT(lines_of(read_file(record)), ElementsAre("/P", "/UPDATE", "/R", "/ARGS"));
}

}  // namespace
}  // namespace ivz
