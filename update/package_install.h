// Installing a Debian package release: the privilege tool, which asks the
// user to authenticate, runs the privileged package step
// (update/privileged_package_install.h) with the release as it was
// downloaded and its signature file; that step verifies its own copy of
// both and installs the package with the system's package manager. Waits
// until it has finished.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace ivz {

// The package manager the privilege tool runs, named by its full path so
// that nothing is looked up in a PATH the tool may have reset.
inline constexpr std::string_view kPackageManager = "/usr/bin/apt-get";

// What the privilege tool is given: the package step, then the release and
// its signature file by their absolute paths (the tool may change the
// working directory).
std::vector<std::string> package_install_arguments(const std::filesystem::path& package_installer,
                                                   const std::filesystem::path& release,
                                                   const std::filesystem::path& signature);

// The last line of `output` that holds more than white space, trimmed.
std::string last_output_line(std::string_view output);

// Runs `privilege_tool` with the package install arguments. A tool that
// cannot start, that the user refuses, a release the step refuses, or a
// package manager that fails gives
// "the Debian package could not be installed (exit status N): LAST LINE".
Result<void> install_debian_package(const std::filesystem::path& privilege_tool,
                                    const std::filesystem::path& package_installer,
                                    const std::filesystem::path& release,
                                    const std::filesystem::path& signature);

}  // namespace ivz
