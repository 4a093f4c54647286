// Processes on the Windows API: the arguments a started program receives are
// exactly the ones we passed, installers start through the shell, msiexec
// comes only from the system folder, and the process knows itself.
#include <gtest/gtest.h>
#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/path_text.h"
#include "platform/process.h"
#include "tests/platform/windows/windows_test_support.h"
#include "update/command_line.h"
#include "update/launcher.h"

namespace ivz::platform {
namespace {

using testing::contents_of;
using testing::read_record;
using testing::ScopedVariable;
using testing::Scratch;
using testing::wait_for_process;

namespace fs = std::filesystem;

// The recorder's absolute Windows path (the build names it from the build
// machine's side, a path without a drive).
fs::path argv_recorder() { return fs::absolute(IVZ_ARGV_RECORDER); }

// Arguments that the command line's quoting must carry through unchanged.
const std::vector<std::string> kAwkwardArguments = {
    "",
    "plain",
    "a b",
    "q\"uote",
    "back\\\\slash",
    "trailing\\",
    "C:\\My Files\\",
    "C:\\My Files\\\\",
    "\"",
    "\\\"",
    "a\\\\\"b c",
    "\"quoted whole\"",
    "tab\there",
    "  ",
    "new\nline",
    "/flag",
    "--key=\"v w\"",
    "%PATH%",
    "^&|<>()",
    "é ü ✓",
    "*?",
};

TEST(WindowsProcessTest, AProgramRunToItsEndReceivesExactlyTheArguments) {
  const auto outcome = run_process(argv_recorder(), kAwkwardArguments);
  ASSERT_TRUE(outcome.ok()) << outcome.error();
  EXPECT_EQ(outcome->exit_status, 0);
  const auto recorded = read_record(outcome->output);
  EXPECT_EQ(recorded.runtime, kAwkwardArguments);
  EXPECT_EQ(recorded.own_arguments, kAwkwardArguments);
}

TEST(WindowsProcessTest, AStartedProgramReceivesExactlyTheArguments) {
  Scratch scratch;
  const fs::path record = scratch / "record.json";
  const ScopedVariable target(L"IVZ_ARGV_RECORD", record.c_str());
  const auto started = start_process(argv_recorder(), kAwkwardArguments);
  ASSERT_TRUE(started.ok()) << started.error();
  wait_for_process(*started);
  const auto recorded = read_record(contents_of(record));
  EXPECT_EQ(recorded.runtime, kAwkwardArguments);
}

TEST(WindowsProcessTest, RunProcessGivesTheExitStatusAndClosesStandardInput) {
  const fs::path cmd = fs::path(*system_root_folder()) / "System32" / "cmd.exe";
  const struct {
    std::vector<std::string> arguments;
    int status;
    std::string output;
  } cases[] = {
      {{"/c", "echo out& exit /b 3"}, 3, "out\r\n"},
      {{"/c", "set /p line=& if not defined line echo no input"}, 0, "no input\r\n"},
  };
  for (const auto& c : cases) {
    const auto outcome = run_process(cmd, c.arguments);
    ASSERT_TRUE(outcome.ok()) << outcome.error();
    EXPECT_EQ(outcome->exit_status, c.status) << c.arguments[1];
    EXPECT_EQ(outcome->output, c.output) << c.arguments[1];
  }
}

TEST(WindowsProcessTest, StartsOnlyByAnAbsolutePathAndSaysWhyNot) {
  Scratch scratch;
  for (const char* program : {"setup.exe", ".\\setup.exe", "\\setup.exe"}) {
    const std::string refusal = std::string("refusing to start `") + program +
                                "`: a program is started only by its absolute path";
    const auto started = start_process(program, {});
    ASSERT_FALSE(started.ok()) << program;
    EXPECT_EQ(started.error(), refusal);
    const auto installer = start_installer_process(program, {});
    ASSERT_FALSE(installer.ok()) << program;
    EXPECT_EQ(installer.error(), refusal);
    EXPECT_FALSE(run_process(program, {}).ok()) << program;
  }
  const auto missing = start_process(scratch / "missing.exe", {});
  ASSERT_FALSE(missing.ok());
  EXPECT_TRUE(missing.error().ends_with(" (os error 2)")) << missing.error();
  const auto missing_installer = start_installer_process(scratch / "missing.exe", {});
  ASSERT_FALSE(missing_installer.ok());
  EXPECT_TRUE(missing_installer.error().ends_with(" (os error 2)")) << missing_installer.error();
}

// The NSIS installer's command line goes through the shell as one parameter
// text; the program gets back the arguments handed on after /ARGS.
TEST(WindowsInstallerLaunchTest, TheInstallerReceivesTheQuotedArgumentsIntact) {
  Scratch scratch;
  const fs::path record = scratch / "record.json";
  const ScopedVariable target(L"IVZ_ARGV_RECORD", record.c_str());
  InstallOptions options;
  options.app_args = kAwkwardArguments;
  options.installer_args = {"/D=C:\\Program Files\\DOD Ivoreze"};
  int exit_status = -1;
  bool cleaned_up = false;
  const ExitHooks hooks{[&] { cleaned_up = true; }, [&](int status) { exit_status = status; }};
  const std::string installer = utf8_path(argv_recorder());
  const auto launched =
      launch_installer_and_exit([&] { return nsis_command(installer, options); }, hooks);
  ASSERT_TRUE(launched.ok()) << launched.error();
  EXPECT_TRUE(cleaned_up);
  EXPECT_EQ(exit_status, 0);
  // The shell gives no process to wait for; the record appears whole.
  for (int waited = 0; !fs::exists(record) && waited < 600; ++waited) Sleep(100);
  const auto recorded = read_record(contents_of(record));
  std::vector<std::string> expected = {"/P", "/UPDATE", "/R", "/ARGS"};
  expected.insert(expected.end(), kAwkwardArguments.begin(), kAwkwardArguments.end());
  // An installer argument is passed unchanged, so its space splits it.
  expected.insert(expected.end(), {"/D=C:\\Program", "Files\\DOD", "Ivoreze"});
  EXPECT_EQ(recorded.runtime, expected);
}

// The system's Windows folder, as the system knows it without SYSTEMROOT.
std::wstring system_windows_folder() {
  wchar_t folder[MAX_PATH];
  const UINT length = GetSystemWindowsDirectoryW(folder, MAX_PATH);
  EXPECT_GT(length, 0u);
  return std::wstring(folder, length);
}

// SYSTEMROOT when it names a folder; unset and empty alike give the system's
// own Windows folder.
TEST(WindowsProcessTest, TheSystemRootIsTheVariableUnlessItIsUnsetOrEmpty) {
  const std::string windows = utf8_path(system_windows_folder());
  const struct {
    const char* what;
    const wchar_t* value;
    std::string folder;
  } cases[] = {
      {"unset", nullptr, windows},
      {"empty", L"", windows},
      {"set", L"D:\\Elsewhere", "D:\\Elsewhere"},
  };
  for (const auto& c : cases) {
    const ScopedVariable root(L"SYSTEMROOT", c.value);
    EXPECT_EQ(system_root_folder(), c.folder) << c.what;
  }
}

// The MSI command line names msiexec in the system folder, with SYSTEMROOT
// set, empty or unset; a program of that name in the current directory
// never runs.
TEST(WindowsMsiexecTest, ComesFromTheSystemFolderNeverFromTheCurrentDirectory) {
  Scratch scratch;
  fs::copy_file(argv_recorder(), scratch / "msiexec.exe");
  const fs::path planted_record = scratch / "planted-ran.json";
  const ScopedVariable target(L"IVZ_ARGV_RECORD", planted_record.c_str());
  const fs::path previous = fs::current_path();
  fs::current_path(scratch.path());
  wchar_t system_folder[MAX_PATH];
  ASSERT_GT(GetSystemDirectoryW(system_folder, MAX_PATH), 0u);
  const fs::path system_msiexec = fs::path(system_folder) / "msiexec.exe";
  InstallOptions quiet;
  quiet.mode = InstallMode::kQuiet;
  quiet.restart = false;
  const std::wstring windows = system_windows_folder();
  const struct {
    const char* what;
    const wchar_t* value;
  } roots[] = {{"SYSTEMROOT set", windows.c_str()},
               {"SYSTEMROOT empty", L""},
               {"SYSTEMROOT unset", nullptr}};
  for (const auto& root : roots) {
    SCOPED_TRACE(root.what);
    const ScopedVariable system_root(L"SYSTEMROOT", root.value);
    const InstallerCommand command =
        msi_command(utf8_path(scratch / "missing.msi"), system_root_folder(), quiet);
    std::error_code missing;
    EXPECT_TRUE(fs::equivalent(path_from_utf8(command.file), system_msiexec, missing))
        << command.file;
    // The system's msiexec runs and refuses the package that is not there
    // (Windows says 1619, Wine 2); the planted one would have said 0.
    const auto started = start_installer_process(path_from_utf8(command.file), command.parameters);
    ASSERT_TRUE(started.ok()) << started.error();
    const auto status = wait_for_process(*started);
    ASSERT_TRUE(status.has_value());
    EXPECT_NE(*status, 0u);
  }
  for (const char* bare : {"msiexec.exe", "msiexec"}) {
    EXPECT_FALSE(start_installer_process(bare, {"/i", "x.msi"}).ok()) << bare;
    EXPECT_FALSE(start_process(bare, {"/i", "x.msi"}).ok()) << bare;
  }
  fs::current_path(previous);
  EXPECT_FALSE(fs::exists(planted_record));
}

TEST(WindowsProcessTest, KnowsItsProgramFileArgumentsAndEnvironment) {
  const auto executable = own_executable();
  ASSERT_TRUE(executable.ok()) << executable.error();
  EXPECT_EQ(executable->filename(), "platform_tests.exe");
  EXPECT_TRUE(executable->is_absolute());
  EXPECT_TRUE(fs::is_regular_file(*executable));

  {
    const ScopedVariable set(L"IVZ_TEST_VALUE", L"caf\u00e9 \u2713");
    EXPECT_EQ(environment_variable("IVZ_TEST_VALUE"), "café ✓");
  }
  {
    const ScopedVariable empty(L"IVZ_TEST_VALUE", L"");
    EXPECT_EQ(environment_variable("IVZ_TEST_VALUE"), "");
  }
  EXPECT_EQ(environment_variable("IVZ_TEST_VALUE"), std::nullopt);
}

}  // namespace
}  // namespace ivz::platform
