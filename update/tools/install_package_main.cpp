// ivz-install-package SHA256 PATH: the privileged step of a Debian package
// update (update/privileged_package_install.h), run as root through the
// privilege tool. Its working place and package manager are fixed when it is
// built, never taken from its caller.
#include <sodium.h>

#include <iostream>

#include "update/package_install.h"
#include "update/privileged_package_install.h"

int main(int argc, char** argv) {
  if (sodium_init() < 0) return ivz::kPrivilegedFailureStatus;
  const ivz::PrivilegedInstallSetup setup{IVZ_PACKAGE_STAGING_DIR,
                                          std::string(ivz::kPackageManager)};
  const auto outcome =
      ivz::install_verified_package(argc == 3 ? argv[1] : "", argc == 3 ? argv[2] : "", setup);
  std::cout << outcome.output << std::flush;
  return outcome.exit_status;
}
