// Real installers started as the update road starts them, under Wine: the
// NSIS installer and the MSI package of the installed probe, given the
// command line of update/command_line.cpp and started by the launcher. What
// is checked is what the installer did, not what the launcher says: the
// program it restarted (version, place, arguments, from the probe's record)
// and where it ran from (its registry values).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/path_text.h"
#include "platform/process.h"
#include "tests/platform/windows/windows_test_support.h"
#include "tests/windows/installer_test_support.h"
#include "update/command_line.h"
#include "update/launcher.h"

namespace ivz {
namespace {

namespace fs = std::filesystem;
using testing::ScopedVariable;
using testing::Scratch;

// The client's own arguments, handed on through the installer to the
// program it restarts.
const std::vector<std::string> kClientArguments = {
    "plain", "a b", "--key=value", "--name=\"v w\"", "/flag", "C:\\My Files\\", "é ü ✓", "",
};
// Wine's msiexec drops the doubled quotes inside a property value, so in
// LAUNCHAPPARGS an argument with a space arrives split and an empty one not
// at all (docs/windows.md); these arrive as they are.
const std::vector<std::string> kArgumentsWineMsiexecKeeps = {
    "plain", "--key=value", "/flag", "C:\\Files\\", "é-ü-✓",
};

struct InstallerCase {
  const char* what;
  const char* built;
  InstallerKind kind;
  InstallMode mode;
  const std::vector<std::string>& arguments;
};

const InstallerCase kCases[] = {
    {"NSIS, passive", IVZ_TEST_NSIS_INSTALLER, InstallerKind::kNsis, InstallMode::kPassive,
     kClientArguments},
    {"NSIS, quiet", IVZ_TEST_NSIS_INSTALLER, InstallerKind::kNsis, InstallMode::kQuiet,
     kClientArguments},
    {"MSI, passive", IVZ_TEST_MSI_INSTALLER, InstallerKind::kMsi, InstallMode::kPassive,
     kArgumentsWineMsiexecKeeps},
    {"MSI, quiet", IVZ_TEST_MSI_INSTALLER, InstallerKind::kMsi, InstallMode::kQuiet,
     kArgumentsWineMsiexecKeeps},
};

// The command the road builds for the installer it found (update/install.cpp).
InstallerCommand road_command(const fs::path& installer, InstallerKind kind,
                              const InstallOptions& options) {
  const std::string path = platform::utf8_path(installer);
  if (kind == InstallerKind::kMsi) {
    return msi_command(path, platform::system_root_folder(), options);
  }
  return nsis_command(path, options);
}

fs::path system_msiexec() {
  return fs::path(*platform::system_root_folder()) / "System32" / "msiexec.exe";
}

TEST(WindowsInstallerTest, TheInstallerInstallsTheNewVersionAndRestartsItWithTheArguments) {
  for (const InstallerCase& c : kCases) {
    SCOPED_TRACE(c.what);
    Scratch scratch;
    const fs::path record = scratch / "probe-record.json";
    const ScopedVariable target(L"IVZ_PROBE_RECORD", record.c_str());
    testing::install_old_version(fs::absolute(IVZ_OLD_PROBE));
    const auto road =
        testing::place_as_the_road_does(fs::absolute(c.built), IVZ_PROBE_NEW_VERSION, c.kind);

    InstallOptions options;
    options.mode = c.mode;
    options.app_args = c.arguments;
    int exit_status = -1;
    const ExitHooks hooks{nullptr, [&](int status) { exit_status = status; }};
    const auto launched = launch_installer_and_exit(
        [&] { return road_command(road.installer, c.kind, options); }, hooks);
    ASSERT_TRUE(launched.ok()) << launched.error();
    EXPECT_EQ(exit_status, 0);

    ASSERT_TRUE(testing::expect_new_probe_restarted(record, c.arguments));
    std::error_code error;

    // The installer ran from the file the road left, in the road's directory.
    const auto source = testing::installation_value(L"InstallSource");
    ASSERT_TRUE(source.has_value());
    EXPECT_TRUE(fs::equivalent(platform::path_from_utf8(*source), road.installer, error))
        << *source;
    EXPECT_EQ(testing::installation_value(L"Version"), IVZ_PROBE_NEW_VERSION);

    EXPECT_TRUE(testing::wait_for_programs_to_end(
        {road.directory, testing::install_folder(), system_msiexec()}));
    platform::remove_tree(road.directory);
  }
}

}  // namespace
}  // namespace ivz
