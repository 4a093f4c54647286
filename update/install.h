// Installing a release found by the check: options applied to a copy of its
// UpdateHandle, the download verified against the signing key, the installer
// put on disk and started, and the process ended.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/result.h"
#include "net/http_client.h"
#include "update/download.h"
#include "update/update_handle.h"

namespace ivz {

// The options the download commands accept besides the handle.
struct InstallCallOptions {
  std::optional<net::HeaderList> headers;  // replace the handle's headers
  std::optional<std::chrono::milliseconds> timeout;
  std::optional<bool> restart_after_install;
};

// A copy of `handle` with the options applied; headers are checked.
Result<UpdateHandle> apply_install_options(const UpdateHandle& handle,
                                           const InstallCallOptions& options);

// Downloads the handle's file with progress events, then verifies its
// signature (and signed version) with the settings' public key, waiting on
// the calling thread (the commands use start_verified_download).
Result<std::vector<std::uint8_t>> download_and_verify(net::HttpClient& client,
                                                      const std::string& user_agent,
                                                      const UpdateHandle& handle,
                                                      const ProgressSink& progress);

// What an installation needs from the process around it.
struct InstallEnvironment {
  std::string product_name;  // of the package information
  // The system's temporary folder, or why there is none to use.
  Result<std::filesystem::path> temp_parent = make_error("no temporary folder was given");
  std::optional<std::string> system_root;  // the folder msiexec is under
  // Whether this system has msiexec; without it an MSI release is refused
  // rather than handing the package to whatever program bears that name.
  bool runs_msi = false;
  // Runs the package manager with the administrator's rights (a build
  // setting); empty where packages cannot be installed.
  std::filesystem::path privilege_tool;
  // The privileged package step the tool runs (a build setting).
  std::filesystem::path package_installer;
  // This program's file, read before anything replaces it: what a package
  // installation restarts.
  std::optional<std::filesystem::path> own_executable;
  // The AppImage this process was started from (APPIMAGE), if any.
  std::optional<std::filesystem::path> app_image;
  // Ends the process; the real one never returns.
  std::function<void(int)> exit;
};

inline constexpr const char* kMsiUnsupportedMessage =
    "the release is an MSI package, which cannot be installed on this system";
inline constexpr const char* kNoPrivilegeToolMessage =
    "the release is a Debian package, which this build cannot install";
inline constexpr const char* kNoOwnProgramMessage =
    "the file of the running program cannot be found to restart it";

// The environment of this process: temporary folder, SYSTEMROOT, its own
// program file and AppImage, the privilege tool given, real exit.
InstallEnvironment process_install_environment(std::string product_name,
                                               std::filesystem::path privilege_tool,
                                               std::filesystem::path package_installer);

// Installs the verified bytes and exits with status 0. A Windows installer
// (directly or in a ZIP) is written or unpacked, the handle's clean-up runs,
// the installer is started and left to finish. A Debian package release
// (the .deb, or the ZIP holding one) is written as it was downloaded, with
// its signature, to the updater's private directory, and the privilege tool
// runs the step that verifies and installs it; an AppImage replaces the one
// this process runs from; after either, the clean-up runs and the installed
// program is started with this process's arguments (unless the handle says
// not to restart). Returns only on failure, with everything as it was, or
// when a test's exit returns.
Result<void> install_release(const UpdateHandle& handle, std::span<const std::uint8_t> bytes,
                             const InstallEnvironment& environment);

}  // namespace ivz
