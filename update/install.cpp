/*
 * Installs a release according to the kind its bytes show: an AppImage replaces the running one, a
 * Debian package goes to a privileged step, and a Windows installer is launched. install_release
 * makes that choice, unpacking first where needed, and the AppImage and package paths meet in
 * restart_and_exit. The UpdateHandle carries the settings of one update, which
 * apply_install_options can adjust beforehand, while the InstallEnvironment carries the facts
 * about the machine and the function that ends the process. Unpacked files live in a directory of
 * their own, which is removed as a whole once it is no longer needed.
 */
#include "update/install.h"

#include <fstream>

#include "net/http_token.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/path_text.h"
#include "platform/process.h"
#include "update/app_image_install.h"
#include "update/command_line.h"
#include "update/installer_files.h"
#include "update/launcher.h"
#include "update/minisign.h"
#include "update/package_install.h"
#include "update/verified_download.h"

namespace ivz {
namespace {

// Stops at the first header that fails, testing its name before its value; an empty list passes.
Result<void> check_headers(const net::HeaderList& headers) {
  for (const auto& [name, value] : headers) {
    if (!net::is_valid_header_name(name)) return make_error("invalid HTTP header name");
    if (!net::is_valid_header_value(value)) return make_error("failed to parse header value");
  }
  return {};
}

InstallOptions install_options(const UpdateHandle& handle) {
  InstallOptions options;
  // Without settings the defaults of InstallOptions stay: passive mode and no extra installer
  // arguments.
  if (handle.settings) {
    options.mode = handle.settings->windows.install_mode;
    options.installer_args = handle.settings->windows.installer_args;
  }
  options.app_args = handle.process_args;
  options.restart = handle.restart_after_install;
  return options;
}

InstallerCommand installer_command(const FoundInstaller& installer, const UpdateHandle& handle,
                                   const InstallEnvironment& environment) {
  const InstallOptions options = install_options(handle);
  // Only MSI is told apart here; any other kind gets the NSIS command, so install_release has to
  // send packages and AppImages elsewhere first.
  if (installer.kind == InstallerKind::kMsi) {
    return msi_command(platform::utf8_path(installer.path), environment.system_root, options);
  }
  return nsis_command(platform::utf8_path(installer.path), options);
}

Result<void> launch_windows_installer(const UpdateHandle& handle, const FoundInstaller& installer,
                                      const InstallEnvironment& environment) {
  // Refused before the hooks are set up, so the clean-up does not run for an installer that cannot
  // start. The unpacked directory is removed here because no later step will do it.
  if (installer.kind == InstallerKind::kMsi && !environment.runs_msi) {
    platform::remove_tree(installer.path.parent_path());
    return make_error(kMsiUnsupportedMessage);
  }
  ExitHooks hooks;
  hooks.cleanup_before_exit = handle.cleanup_before_exit;
  hooks.exit = environment.exit;
  // The command is built inside a callback that refers to this function's parameters, so it may
  // only be called while this call is running.
  auto launched = launch_installer_and_exit(
      [&] { return installer_command(installer, handle, environment); }, hooks);
  // An installer that started owns its files; one that did not leaves none.
  if (!launched) platform::remove_tree(installer.path.parent_path());
  return launched;
}

// After an installation that has finished: the clean-up, the installed
// program started with this process's arguments, and the end.
Result<void> restart_and_exit(const UpdateHandle& handle, const std::filesystem::path& program,
                              const InstallEnvironment& environment) {
  // The clean-up has already run if the start below fails. That error returns before the exit, so
  // this process goes on running with the new release installed.
  if (handle.cleanup_before_exit) handle.cleanup_before_exit();
  if (handle.restart_after_install) {
    IVZ_TRY_VOID(platform::start_process(program, handle.process_args));
  }
  environment.exit(0);
  // Reached only when the exit function of the environment returns.
  return {};
}

// What a package installation needs before it starts: a privilege tool, and
// this program's file when it is to be restarted afterwards.
Result<void> can_install_package(const UpdateHandle& handle,
                                 const InstallEnvironment& environment) {
  // Checked before any file is written or the privilege tool is run, so these failures leave
  // nothing to undo. A missing path of the own program matters only when a restart is wanted.
  if (environment.privilege_tool.empty() || environment.package_installer.empty()) {
    return make_error(kNoPrivilegeToolMessage);
  }
  if (handle.restart_after_install && !environment.own_executable) {
    return make_error(kNoOwnProgramMessage);
  }
  return {};
}

// The privileged step is given the release as it was downloaded and its
// signature, and trusts neither this process nor the files: it verifies its
// own copy, unpacks a ZIP itself and checks the package is this product's.
Result<void> install_package(const UpdateHandle& handle, std::span<const std::uint8_t> release,
                             InstallerKind release_kind, const InstallEnvironment& environment) {
  IVZ_TRY_VOID(can_install_package(handle, environment));
  IVZ_TRY(temp_parent, environment.temp_parent);
  // Decoded before the release is written, so a malformed signature leaves no files behind.
  IVZ_TRY(signature_text, decode_base64(handle.signature));
  IVZ_TRY(written, write_signed_release(release, release_kind, signature_text,
                                        {environment.product_name, handle.version, temp_parent}));
  auto installed = install_debian_package(environment.privilege_tool, environment.package_installer,
                                          written.release, written.signature);
  // The step has its own copy; nothing needs these files any more.
  platform::remove_tree(written.release.parent_path());
  // Looked at only after the removal above, so a failed step leaves no temporary files either.
  if (!installed) return installed;
  // The empty path is never started: can_install_package has made sure the program is known
  // whenever restart_and_exit will start it.
  return restart_and_exit(handle, environment.own_executable.value_or(""), environment);
}

Result<void> install_app_image(const UpdateHandle& handle, std::span<const std::uint8_t> bytes,
                               const InstallEnvironment& environment) {
  if (!environment.app_image) return make_error(kNotFromAppImageMessage);
  if (auto replaced = replace_app_image(*environment.app_image, bytes); !replaced) {
    return replaced;
  }
  // The path is unchanged but now holds the new release, so starting it starts the new version.
  return restart_and_exit(handle, *environment.app_image, environment);
}

Result<std::vector<std::uint8_t>> read_release_file(const std::filesystem::path& path) {
  // Opening at the end lets tellg give the size, hence the seek back to the start before reading.
  std::ifstream file(path, std::ios::binary | std::ios::ate);
  std::vector<std::uint8_t> bytes;
  // A file that did not open would report position -1, which as a size would ask for an enormous
  // buffer.
  if (file) {
    bytes.resize(static_cast<std::size_t>(file.tellg()));
    file.seekg(0);
    file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  // One test covers a failed open and a short read, since both leave the stream in a failed state.
  // An empty file succeeds with no bytes.
  if (!file) return make_error("cannot read " + platform::utf8_path(path));
  return bytes;
}

// An AppImage unpacked from a ZIP release: its bytes, and the directory gone.
Result<void> install_unpacked_app_image(const UpdateHandle& handle, const FoundInstaller& found,
                                        const InstallEnvironment& environment) {
  // The bytes must be in memory before the directory goes. When this process does not run from an
  // AppImage the file is not read at all, but the directory is still removed.
  auto bytes = environment.app_image
                   ? read_release_file(found.path)
                   : Result<std::vector<std::uint8_t>>(make_error(kNotFromAppImageMessage));
  platform::remove_tree(found.path.parent_path());
  if (!bytes) return bytes.failure();
  return install_app_image(handle, *bytes, environment);
}

}  // namespace

Result<UpdateHandle> apply_install_options(const UpdateHandle& handle,
                                           const InstallCallOptions& options) {
  // Changes go into a copy, so the caller's handle keeps its values for later calls. Options that
  // are not set leave the handle's values in place.
  UpdateHandle copy = handle;
  if (options.headers) {
    IVZ_TRY_VOID(check_headers(*options.headers));
    // The given headers replace the whole list; they are not merged with those of the handle.
    copy.headers = *options.headers;
  }
  if (options.timeout) copy.timeout = options.timeout;
  if (options.restart_after_install) copy.restart_after_install = *options.restart_after_install;
  return copy;
}

Result<std::vector<std::uint8_t>> download_and_verify(net::HttpClient& client,
                                                      const std::string& user_agent,
                                                      const UpdateHandle& handle,
                                                      const ProgressSink& progress) {
  StepsOnThisThread steps;
  std::optional<Result<std::vector<std::uint8_t>>> outcome;
  bool finished = false;
  // The callback writes to locals of this function, which is sound because run_until holds the
  // function here until `finished` is set. The outcome is stored before the flag, so it has a
  // value when it is read below.
  start_verified_download(client, user_agent, handle, progress, steps.runner(),
                          [&](Result<std::vector<std::uint8_t>> bytes) {
                            outcome = std::move(bytes);
                            finished = true;
                          });
  steps.run_until(finished);
  return std::move(*outcome);
}

InstallEnvironment process_install_environment(std::string product_name,
                                               std::filesystem::path privilege_tool,
                                               std::filesystem::path package_installer) {
  InstallEnvironment environment;
  environment.product_name = std::move(product_name);
  // Stored as a result, error included, and looked at only by the paths that write temporary
  // files. A release that is itself an AppImage installs without it.
  environment.temp_parent = platform::temporary_folder();
  environment.system_root = platform::system_root_folder();
  environment.runs_msi = platform::kHasMsiexec;
  environment.privilege_tool = std::move(privilege_tool);
  environment.package_installer = std::move(package_installer);
  // A failed lookup is not an error yet; can_install_package reports it if a package installation
  // needs the path for a restart.
  if (auto own = platform::own_executable()) environment.own_executable = *own;
  // The AppImage runtime sets APPIMAGE to the path of the image file, which is the file to
  // replace; the running executable lies inside the mounted image. An empty value counts as not
  // set.
  if (auto app_image =
          platform::kRunsAppImages ? platform::environment_variable("APPIMAGE") : std::nullopt;
      app_image && !app_image->empty()) {
    environment.app_image = std::filesystem::path(*app_image);
  }
  environment.exit = exit_process_now;
  return environment;
}

Result<void> install_release(const UpdateHandle& handle, std::span<const std::uint8_t> bytes,
                             const InstallEnvironment& environment) {
  IVZ_TRY(kind, detect_installer_kind(bytes));
  // Written straight beside the running AppImage; no copy in between.
  if (kind == InstallerKind::kAppImage) return install_app_image(handle, bytes, environment);
  IVZ_TRY(temp_parent, environment.temp_parent);
  IVZ_TRY(installer,
          prepare_installer(bytes, {environment.product_name, handle.version, temp_parent}));
  // From here on the kind is that of the installer found, which differs from `kind` when the
  // release was a ZIP.
  switch (installer.kind) {
    case InstallerKind::kDeb:
      // Unpacked only to find the package here; the step unpacks its own copy.
      platform::remove_tree(installer.path.parent_path());
      // The original bytes and their own kind are passed on, not the package found. For a ZIP that
      // holds a package, `kind` is still kZip, as the signature belongs to the release as
      // downloaded.
      return install_package(handle, bytes, kind, environment);
    case InstallerKind::kAppImage:
      return install_unpacked_app_image(handle, installer, environment);
    case InstallerKind::kZip:
    case InstallerKind::kNsis:
    case InstallerKind::kMsi:
      break;
  }
  return launch_windows_installer(handle, installer, environment);
}

}  // namespace ivz
