/*
 * Asks an external tool for a package's name and turns a tool that does not start, a non-zero exit
 * and empty output into errors with the same opening words.
 */
#include "update/debian_package_name.h"

#include "platform/process.h"
#include "update/package_install.h"

namespace ivz {

Result<std::string> debian_package_name(const std::filesystem::path& field_reader,
                                        const std::filesystem::path& package) {
  constexpr std::string_view kFailure = "cannot read the name of the package";
  auto ran = platform::run_process(field_reader, {"--field", package.string(), "Package"});
  if (!ran) return make_error(std::string(kFailure) + ": " + ran.error());
  // One line, the name; a package without the field prints nothing.
  std::string name = last_output_line(ran->output);
  // After a non-zero exit the last line is taken as the tool's message, not as a name. Empty
  // output fails even with exit status 0, so a success always holds a non-empty name.
  if (ran->exit_status != 0 || name.empty()) {
    return make_error(std::string(kFailure) + (name.empty() ? "" : ": " + name));
  }
  return name;
}

}  // namespace ivz
