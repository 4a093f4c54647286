// ivz-install-package RELEASE SIGNATURE: the privileged step of a Debian
// package update (update/privileged_package_install.h), run as root through
// the privilege tool. Its working place, the update key it verifies with, the
// package it accepts and the programs it runs are fixed when it is built,
// never taken from its caller.
#include <sodium.h>

#include <iostream>

#include "update/debian_package_name.h"
#include "update/package_install.h"
#include "update/privileged_package_install.h"

int main(int argc, char** argv) {
  if (sodium_init() < 0) return ivz::kPrivilegedFailureStatus;
  const ivz::PrivilegedInstallSetup setup{
      IVZ_PACKAGE_STAGING_DIR, std::string(ivz::kPackageManager),
      std::string(ivz::kPackageFieldReader), IVZ_UPDATER_PUBKEY, IVZ_PACKAGE_NAME};
  const auto outcome =
      ivz::install_signed_release(argc == 3 ? argv[1] : "", argc == 3 ? argv[2] : "", setup);
  std::cout << outcome.output << std::flush;
  return outcome.exit_status;
}
