#include "update/install.h"

#include "net/http_token.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/process.h"
#include "update/command_line.h"
#include "update/installer_files.h"
#include "update/launcher.h"
#include "update/verified_download.h"

namespace ivz {
namespace {

Result<void> check_headers(const net::HeaderList& headers) {
  for (const auto& [name, value] : headers) {
    if (!net::is_valid_header_name(name)) return make_error("invalid HTTP header name");
    if (!net::is_valid_header_value(value)) return make_error("failed to parse header value");
  }
  return {};
}

InstallOptions install_options(const UpdateHandle& handle) {
  InstallOptions options;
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
  if (installer.kind == InstallerKind::kMsi) {
    return msi_command(installer.path.string(), environment.system_root, options);
  }
  return nsis_command(installer.path.string(), options);
}

}  // namespace

Result<UpdateHandle> apply_install_options(const UpdateHandle& handle,
                                           const InstallCallOptions& options) {
  UpdateHandle copy = handle;
  if (options.headers) {
    if (auto checked = check_headers(*options.headers); !checked) return Error{checked.error()};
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
  start_verified_download(client, user_agent, handle, progress, steps.runner(),
                          [&](Result<std::vector<std::uint8_t>> bytes) {
                            outcome = std::move(bytes);
                            finished = true;
                          });
  steps.run_until(finished);
  return std::move(*outcome);
}

InstallEnvironment process_install_environment(std::string product_name) {
  InstallEnvironment environment;
  environment.product_name = std::move(product_name);
  environment.temp_parent = platform::temporary_folder();
  environment.system_root = platform::environment_variable("SYSTEMROOT");
  environment.runs_msi = platform::kHasMsiexec;
  environment.exit = exit_process_now;
  return environment;
}

Result<void> install_release(const UpdateHandle& handle, std::span<const std::uint8_t> bytes,
                             const InstallEnvironment& environment) {
  auto installer =
      prepare_installer(bytes, {environment.product_name, handle.version, environment.temp_parent});
  if (!installer) return make_error(installer.error());
  if (installer->kind == InstallerKind::kMsi && !environment.runs_msi) {
    platform::remove_tree(installer->path.parent_path());
    return make_error(kMsiUnsupportedMessage);
  }
  ExitHooks hooks;
  hooks.cleanup_before_exit = handle.cleanup_before_exit;
  hooks.exit = environment.exit;
  return launch_installer_and_exit(
      [&] { return installer_command(*installer, handle, environment); }, hooks);
}

}  // namespace ivz
