// This process and the processes it starts: its own arguments and program
// file, the environment values the client reads, starting an installer (not
// waited for), running a tool to its end (the privilege tool), and exit.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace ivz::platform {

using ProcessId = int;

// Whether the system has the Windows installer service (msiexec) to hand an
// MSI package to.
// And whether a program may run from an AppImage (Linux only: the APPIMAGE
// variable means nothing elsewhere, so it is not read there).
#ifdef _WIN32
inline constexpr bool kHasMsiexec = true;
inline constexpr bool kRunsAppImages = false;
#else
inline constexpr bool kHasMsiexec = false;
inline constexpr bool kRunsAppImages = true;
#endif

// The arguments this process was started with, after the program name.
std::vector<std::string> own_arguments();

// The program file this process runs.
Result<std::filesystem::path> own_executable();

// The value of an environment variable, if it is set.
std::optional<std::string> environment_variable(const char* name);

// The Windows folder that msiexec is found under: SYSTEMROOT when it is set
// and not empty, else, on Windows, the system's own Windows folder, so that
// msiexec is never looked up by its bare name; elsewhere nothing when
// SYSTEMROOT is unset or empty.
std::optional<std::string> system_root_folder();

// Starts `program` with `arguments` and does not wait for it. `program` must
// be an absolute path: nothing is looked up in PATH or the current directory,
// where another account or a download could have planted a file. Fails with
// the system's message + " (os error N)".
Result<ProcessId> start_process(const std::filesystem::path& program,
                                const std::vector<std::string>& arguments);

// Starts an installer, not waited for: `program` (absolute, as above) with
// `parameters` already in the installer's own quoting. On Windows through
// the shell's "open" (which asks for elevation when the installer's manifest
// requires it) with the parameters joined by single spaces; elsewhere each
// parameter is one argument.
Result<ProcessId> start_installer_process(const std::filesystem::path& program,
                                          const std::vector<std::string>& parameters);

struct ProcessOutcome {
  int exit_status = 0;  // 128 + N when ended by signal N, as a shell says
  std::string output;   // standard output and error, interleaved
};

// Runs `program` (absolute, as above) to its end with standard input closed
// and collects what it prints.
Result<ProcessOutcome> run_process(const std::filesystem::path& program,
                                   const std::vector<std::string>& arguments);

// Raises the process's soft limit on open files to its hard limit, as
// browsers do: every open connection and much of the web view hold one, and
// the soft limit (often 1,024) is a default, not a choice. The limit now in
// force; nothing where the system has no such limit (Windows handles).
std::optional<std::uint64_t> raise_open_file_limit();

// Ends the process at once: no exit handlers, no destructors.
[[noreturn]] void exit_now(int status);

}  // namespace ivz::platform
