// Starting and running real programs.
#include "platform/process.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace ivz::platform {
namespace {

namespace fs = std::filesystem;

TEST(RunProcessTest, CollectsTheOutputAndTheExitStatus) {
  // Standard output and standard error arrive in one string, in the order written. The second
  // script finds its input at an end at once, so read fails and the echo runs. In the third the
  // shell kills itself with SIGTERM, signal 15, which is reported as 128 + 15 = 143.
  const struct {
    std::vector<std::string> arguments;
    int status;
    std::string output;
  } cases[] = {
      {{"-c", "echo out; echo err >&2; exit 3"}, 3, "out\nerr\n"},
      {{"-c", "read line || echo 'no input'"}, 0, "no input\n"},
      {{"-c", "kill -TERM $$"}, 128 + 15, ""},
  };
  for (const auto& c : cases) {
    const auto outcome = run_process("/bin/sh", c.arguments);
    ASSERT_TRUE(outcome.ok()) << outcome.error();
    EXPECT_EQ(outcome->exit_status, c.status) << c.arguments[1];
    EXPECT_EQ(outcome->output, c.output) << c.arguments[1];
  }
}

TEST(StartProcessTest, StartsOnlyByAnAbsolutePath) {
  // A program of that name in the current directory must not be what runs.
  std::string pattern = (fs::temp_directory_path() / "ivz-cwd-XXXXXX").string();
  const fs::path dir = ::mkdtemp(pattern.data());
  // If this script ran, it would leave "planted-ran" in the current directory, which is checked
  // for at the end.
  std::ofstream(dir / "msiexec.exe") << "#!/bin/sh\ntouch planted-ran\n";
  // With the execute bit set, a missing permission cannot be the reason it does not start.
  fs::permissions(dir / "msiexec.exe", fs::perms::owner_all);
  const fs::path previous = fs::current_path();
  // The current directory belongs to the whole process, so it is put back before the scratch
  // directory is removed.
  fs::current_path(dir);
  for (const char* program : {"msiexec.exe", "./msiexec.exe"}) {
    const auto started = start_process(program, {"/i", "x.msi"});
    ASSERT_FALSE(started.ok()) << program;
    EXPECT_EQ(started.error(), std::string("refusing to start `") + program +
                                   "`: a program is started only by its absolute path");
    const auto run = run_process(program, {});
    EXPECT_FALSE(run.ok()) << program;
  }
  fs::current_path(previous);
  EXPECT_FALSE(fs::exists(dir / "planted-ran"));
  fs::remove_all(dir);
}

TEST(StartProcessTest, ReportsTheSystemsMessage) {
  // An absolute path gets past the check on relative names, so the failure comes from the system,
  // and start_process returns it to the caller.
  const auto started = start_process("/nonexistent/setup.exe", {});
  ASSERT_FALSE(started.ok());
  EXPECT_EQ(started.error(), "No such file or directory (os error 2)");
}

TEST(OwnProcessTest, KnowsItsProgramFile) {
  const auto executable = own_executable();
  ASSERT_TRUE(executable.ok()) << executable.error();
  // This ties the test to the name of the test binary: renaming that program means changing this
  // line.
  EXPECT_EQ(executable->filename(), "platform_tests");
  EXPECT_TRUE(fs::is_regular_file(*executable));
}

}  // namespace
}  // namespace ivz::platform
