// The name a Debian package gives itself: the `Package` field of its control
// file, read by the system's own tool for packages (dpkg-deb), run by its
// absolute path without a shell.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.h"

namespace ivz {

// The tool that reads a package's control fields, named by its full path so
// that nothing is looked up in a PATH the privilege tool may have reset.
inline constexpr std::string_view kPackageFieldReader = "/usr/bin/dpkg-deb";

// Runs "`field_reader` --field PACKAGE Package". Fails with "cannot read the
// name of the package: LAST LINE OF ITS OUTPUT".
Result<std::string> debian_package_name(const std::filesystem::path& field_reader,
                                        const std::filesystem::path& package);

}  // namespace ivz
