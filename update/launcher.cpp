/*
 * Starts the installer through the platform layer, then ends this process. A failed start returns
 * its error before the exit hook, so the process lives on, though its clean-up has already run.
 */
#include "update/launcher.h"

#include "platform/path_text.h"
#include "platform/process.h"

namespace ivz {

Result<ProcessId> start_installer(const InstallerCommand& command) {
  return platform::start_installer_process(platform::path_from_utf8(command.file),
                                           command.parameters);
}

void exit_process_now(int status) { platform::exit_now(status); }

Result<void> launch_installer_and_exit(const std::function<InstallerCommand()>& make_command,
                                       const ExitHooks& hooks) {
  if (hooks.cleanup_before_exit) hooks.cleanup_before_exit();
  IVZ_TRY_VOID(start_installer(make_command()));
  hooks.exit(0);
  return {};
}

}  // namespace ivz
