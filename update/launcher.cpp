#include "update/launcher.h"

#include <spawn.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "update/os_error.h"

extern char** environ;

namespace ivz {

Result<ProcessId> start_installer(const InstallerCommand& command) {
  std::vector<std::string> arguments{command.file};
  arguments.insert(arguments.end(), command.parameters.begin(), command.parameters.end());
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);

  pid_t pid = 0;
  // glibc reports a failed exec of the child as posix_spawn's own result.
  const int rc = posix_spawn(&pid, command.file.c_str(), nullptr, nullptr, argv.data(), environ);
  if (rc != 0) return make_error(os_error_text(rc));
  return static_cast<ProcessId>(pid);
}

void exit_process_now(int status) { std::_Exit(status); }

Result<void> launch_installer_and_exit(const std::function<InstallerCommand()>& make_command,
                                       const ExitHooks& hooks) {
  if (hooks.cleanup_before_exit) hooks.cleanup_before_exit();
  auto started = start_installer(make_command());
  if (!started) return make_error(started.error());
  hooks.exit(0);
  return {};
}

}  // namespace ivz
