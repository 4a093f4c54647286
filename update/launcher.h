// Starting the installer and ending this process so that the installer can
// replace the application. The only OS-specific step of an installation.
#pragma once

#include <functional>

#include "base/result.h"
#include "update/command_line.h"

namespace ivz {

using ProcessId = int;

// Starts `command.file`, an absolute path, with the parameters (the file
// itself is started; nothing is looked up in PATH or the current directory;
// on Windows through the shell, with the parameter text). Fails with the OS
// message + " (os error N)".
Result<ProcessId> start_installer(const InstallerCommand& command);

// Ends the process at once: no exit handlers, no destructors.
[[noreturn]] void exit_process_now(int status);

struct ExitHooks {
  // The shell's own clean-up before the process ends; it runs before the
  // command line is built, so it has run even when the start then fails.
  std::function<void()> cleanup_before_exit;
  // Ends the process with the given status; tests record it instead.
  std::function<void(int)> exit = exit_process_now;
};

// Runs the clean-up, builds the command line with `make_command`, starts
// it and exits with status 0. Returns only when the start failed, or when a
// test's exit hook returns.
Result<void> launch_installer_and_exit(const std::function<InstallerCommand()>& make_command,
                                       const ExitHooks& hooks);

}  // namespace ivz
