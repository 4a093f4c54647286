/*
 * Builds the command that starts an NSIS installer or msiexec, with the quoting each of them
 * expects. Both builders turn the install mode into a switch, add the configured installer
 * arguments unchanged and, when a restart is wanted, pass on the application's own arguments. The
 * parameters are later joined by spaces without further quoting, so whatever needs quotes must
 * have them when it enters the list.
 */
#include "update/command_line.h"

#include "platform/windows_command_line.h"

namespace ivz {
namespace {

std::vector<std::string> nsis_mode_arguments(InstallMode mode) {
  switch (mode) {
    case InstallMode::kBasicUi:
      return {};
    case InstallMode::kQuiet:
      return {"/S"};
    case InstallMode::kPassive:
      return {"/P"};
  }
  return {};
}

std::string msiexec_mode_argument(InstallMode mode) {
  switch (mode) {
    case InstallMode::kBasicUi:
      return "/qb+";
    case InstallMode::kQuiet:
      return "/quiet";
    case InstallMode::kPassive:
      return "/passive";
  }
  return "/passive";
}

void append(std::vector<std::string>& to, const std::vector<std::string>& more) {
  to.insert(to.end(), more.begin(), more.end());
}

// One outer pair of quotes keeps the spaces between arguments inside the property value. The
// arguments "a b" and "c" give LAUNCHAPPARGS="""a b"" c", and an empty list gives
// LAUNCHAPPARGS="".
std::string launch_app_args(const std::vector<std::string>& app_args) {
  std::string value = "LAUNCHAPPARGS=\"";
  for (std::size_t i = 0; i < app_args.size(); ++i) {
    if (i != 0) value += ' ';
    value += quote_msi_argument(app_args[i]);
  }
  value += '"';
  return value;
}

}  // namespace

std::string InstallerCommand::parameter_text() const {
  std::string text;
  for (std::size_t i = 0; i < parameters.size(); ++i) {
    if (i != 0) text += ' ';
    text += parameters[i];
  }
  return text;
}

std::string quote_nsis_argument(std::string_view argument) {
  return platform::quote_windows_argument(argument, "/");
}

std::string quote_msi_argument(std::string_view argument) {
  // Within a quoted property value msiexec reads two quotes as one, so these four arrive as "", an
  // empty argument that would otherwise vanish from the list.
  if (argument.empty()) return "\"\"\"\"";
  if (argument.find_first_of(" \"") == std::string_view::npos) return std::string(argument);
  std::string escaped;
  for (const char c : argument) {
    if (c == '"') {
      escaped += "\"\"\"\"";
    } else {
      escaped += c;
    }
  }
  // For an option with a value only the part after the first "=" is quoted: --name=a b becomes
  // --name=""a b"". Other arguments are quoted whole.
  const std::size_t equals = escaped.find('=');
  if (escaped.starts_with('-') && equals != std::string::npos) {
    return escaped.substr(0, equals) + "=\"\"" + escaped.substr(equals + 1) + "\"\"";
  }
  return "\"\"" + escaped + "\"\"";
}

InstallerCommand nsis_command(const std::string& installer_path, const InstallOptions& options) {
  InstallerCommand command{installer_path, nsis_mode_arguments(options.mode)};
  command.parameters.push_back("/UPDATE");
  if (options.restart) {
    // In the basic UI mode /R is left out, while /ARGS and the arguments are still passed.
    if (options.mode != InstallMode::kBasicUi) command.parameters.push_back("/R");
    command.parameters.push_back("/ARGS");
    for (const std::string& arg : options.app_args) {
      command.parameters.push_back(quote_nsis_argument(arg));
    }
  }
  append(command.parameters, options.installer_args);
  return command;
}

InstallerCommand msi_command(const std::string& package_path,
                             const std::optional<std::string>& system_root,
                             const InstallOptions& options) {
  InstallerCommand command;
  // The full path avoids a search for msiexec.exe; without a system root only the bare name is
  // left.
  command.file = system_root ? *system_root + "\\System32\\msiexec.exe" : "msiexec.exe";
  // The path is quoted here because parameter_text adds no quotes and a space would split it.
  command.parameters = {"/i", "\"" + package_path + "\"", msiexec_mode_argument(options.mode),
                        "/promptrestart"};
  append(command.parameters, options.installer_args);
  if (options.restart) {
    command.parameters.push_back("AUTOLAUNCHAPP=True");
    command.parameters.push_back(launch_app_args(options.app_args));
  }
  return command;
}

}  // namespace ivz
