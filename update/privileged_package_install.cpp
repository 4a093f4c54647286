#include "update/privileged_package_install.h"

#include <span>
#include <string>

#include "platform/files.h"
#include "update/package_digest.h"
#include "update/temp_dir.h"

namespace ivz {
namespace {

namespace fs = std::filesystem;

platform::ProcessOutcome refused(int status, std::string text) {
  return {status, std::move(text) + "\n"};
}

// A new directory that only root can enter, inside the staging parent.
Result<fs::path> make_staging_directory(const fs::path& parent) {
  IVZ_TRY_VOID(platform::create_private_directory(parent, platform::kOwnerOnly));
  for (int attempt = 0; attempt < 16; ++attempt) {
    const fs::path directory = parent / ("install-" + random_directory_suffix());
    IVZ_TRY(made, platform::make_new_directory(directory, platform::kOwnerOnly));
    if (made) return directory;
  }
  return make_error("cannot create a directory in " + parent.string());
}

}  // namespace

platform::ProcessOutcome install_verified_package(std::string_view digest, const fs::path& package,
                                                  const PrivilegedInstallSetup& setup) {
  if (!is_sha256_hex(digest) || !package.is_absolute()) {
    return refused(kPrivilegedUsageStatus, "usage: ivz-install-package SHA256 ABSOLUTE-PATH");
  }
  // One read of the user's file: from here on only the copy counts.
  auto bytes = platform::read_file_up_to(package, kMaxPackageBytes, std::nullopt);
  if (!bytes || !*bytes) {
    return refused(kPrivilegedFailureStatus,
                   "cannot read " + package.string() + (bytes ? "" : ": " + bytes.error()));
  }
  const std::span<const std::uint8_t> content(
      reinterpret_cast<const std::uint8_t*>((*bytes)->data()), (*bytes)->size());
  if (sha256_hex(content) != digest)
    return refused(kPackageChangedStatus, std::string(kPackageChangedMessage));

  auto directory = make_staging_directory(setup.staging_parent);
  if (!directory) return refused(kPrivilegedFailureStatus, directory.error());
  const fs::path copy = *directory / package.filename();
  platform::ProcessOutcome outcome;
  if (auto written = platform::write_new_file(copy, content, platform::kOwnerReadWrite); !written) {
    outcome = refused(kPrivilegedFailureStatus, written.error());
  } else if (auto ran =
                 platform::run_process(setup.package_manager, {"install", "-y", copy.string()});
             !ran) {
    outcome = refused(kPrivilegedFailureStatus, ran.error());
  } else {
    outcome = std::move(*ran);
  }
  platform::remove_tree(*directory);
  return outcome;
}

}  // namespace ivz
