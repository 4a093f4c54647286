/*
 * Runs the package step through the privilege tool and turns its outcome into success or a single
 * error message. The arguments are built first and the process is run with them; only a nonzero
 * exit status makes the code search the captured output, whose last line with visible text then
 * ends the message.
 */
#include "update/package_install.h"

#include "platform/process.h"

namespace ivz {
namespace {

constexpr std::string_view kFailure = "the Debian package could not be installed";
constexpr std::string_view kSpaces = " \t\r\f\v";

}  // namespace

std::vector<std::string> package_install_arguments(const std::filesystem::path& package_installer,
                                                   const std::filesystem::path& release,
                                                   const std::filesystem::path& signature) {
  return {package_installer.string(), release.string(), signature.string()};
}

std::string last_output_line(std::string_view output) {
  while (!output.empty()) {
    const std::size_t start = output.find_last_of('\n') + 1;  // npos + 1 == 0
    std::string_view line = output.substr(start);
    // Cuts off this line and the newline before it, so the next pass sees the line above. "E:
    // bad\n\n" takes two passes over empty lines before "E: bad" is returned.
    output = output.substr(0, start == 0 ? 0 : start - 1);
    const std::size_t first = line.find_first_not_of(kSpaces);
    if (first == std::string_view::npos) continue;
    line = line.substr(first, line.find_last_not_of(kSpaces) - first + 1);
    return std::string(line);
  }
  return {};
}

Result<void> install_debian_package(const std::filesystem::path& privilege_tool,
                                    const std::filesystem::path& package_installer,
                                    const std::filesystem::path& release,
                                    const std::filesystem::path& signature) {
  const auto outcome = platform::run_process(
      privilege_tool, package_install_arguments(package_installer, release, signature));
  // Without an outcome there is no exit status to name, so the message carries the error of the
  // run instead.
  if (!outcome) return make_error(std::string(kFailure) + ": " + outcome.error());
  if (outcome->exit_status == 0) return {};
  std::string message =
      std::string(kFailure) + " (exit status " + std::to_string(outcome->exit_status) + ")";
  if (const std::string line = last_output_line(outcome->output); !line.empty()) {
    message += ": " + line;
  }
  return make_error(std::move(message));
}

}  // namespace ivz
