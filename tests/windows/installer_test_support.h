// What a test of a real installer under Wine needs around the launch: the
// installer put where the update road leaves it, the client's old version in
// the per-user folder, and, after the launch, what the installer did: the
// installed probe's record, the installation's registry values, the end of
// every process it started. For this suite and the full road test.
#pragma once

#include <windows.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "update/installer_kind.h"

namespace ivz::testing {

// How long an installer may take to install and restart the program; only a
// fault reaches it (an installation takes a few seconds under Wine).
inline constexpr DWORD kInstallerLimitMs = 120'000;

inline constexpr std::string_view kProductName = "DOD Ivoreze";
// Where both test installers put the program, under the local data folder.
inline constexpr std::string_view kProgramName = "dod-ivoreze.exe";

// The per-user folder the installers install into.
std::filesystem::path install_folder();

// The road's layout (update/installer_files.cpp and update/temp_dir.cpp,
// which update_road_tests runs for real): a new directory
// "<product>-<version>-updater-XXXXXX" in the temporary folder holding only
// "<product>-<version>-installer.exe" (NSIS) or ".msi".
struct RoadInstaller {
  std::filesystem::path directory;
  std::filesystem::path installer;
};
RoadInstaller place_as_the_road_does(const std::filesystem::path& built, std::string_view version,
                                     InstallerKind kind);

// The client as installed before the update: `program` as the installed
// program, and no registry values of an earlier installation.
void install_old_version(const std::filesystem::path& program);

// What the installed probe wrote when it ran.
struct ProbeRecord {
  std::string version;
  std::vector<std::string> arguments;
  std::filesystem::path program;
};

// Waits for `record` to appear (the probe writes it whole by a rename), on
// the folder's change notifications, up to kInstallerLimitMs.
std::optional<ProbeRecord> wait_for_probe_record(const std::filesystem::path& record);

// Waits for the probe's record and checks that the installer restarted the
// new version from the per-user folder with `arguments`; false (with the
// failure reported) when the installed program never ran.
bool expect_new_probe_restarted(const std::filesystem::path& record,
                                const std::vector<std::string>& arguments);

// A value the installation wrote under HKCU\Software\Varnholt\DOD Ivoreze.
std::optional<std::string> installation_value(const wchar_t* name);

// Waits until no process runs a program from any of `places` (folders or
// program files), so a test can remove or replace them; up to
// kInstallerLimitMs. False when one is still running then.
bool wait_for_programs_to_end(const std::vector<std::filesystem::path>& places);

}  // namespace ivz::testing
