// The command lines that start a Windows installer for an update: the NSIS
// installer itself, or msiexec with the package. Pure functions; the launcher
// runs the result.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "update/install_mode.h"

namespace ivz {

struct InstallerCommand {
  std::string file;
  std::vector<std::string> parameters;

  // The parameters joined by single spaces.
  std::string parameter_text() const;
};

struct InstallOptions {
  InstallMode mode = InstallMode::kPassive;
  std::vector<std::string> installer_args;  // appended unchanged
  // The process's own arguments after the program name, handed on so the
  // installer restarts the application with them.
  std::vector<std::string> app_args;
  bool restart = true;
};

// One argument for an NSIS installer: the Windows command-line convention,
// where "/" also forces quotes.
std::string quote_nsis_argument(std::string_view argument);

// One argument inside msiexec's LAUNCHAPPARGS property value.
std::string quote_msi_argument(std::string_view argument);

InstallerCommand nsis_command(const std::string& installer_path, const InstallOptions& options);

// `system_root` is the SYSTEMROOT value when it is set.
InstallerCommand msi_command(const std::string& package_path,
                             const std::optional<std::string>& system_root,
                             const InstallOptions& options);

}  // namespace ivz
