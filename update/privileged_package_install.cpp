#include "update/privileged_package_install.h"

#include <span>
#include <string>

#include "base/result.h"
#include "platform/files.h"
#include "update/debian_package_name.h"
#include "update/installer_files.h"
#include "update/installer_kind.h"
#include "update/minisign.h"
#include "update/privileged_staging.h"
#include "update/regular_file.h"
#include "update/release_limits.h"

namespace ivz {
namespace {

namespace fs = std::filesystem;

// A refusal: the exit status and the text the caller prints.
struct Refusal {
  int status = kPrivilegedFailureStatus;
  std::string text;
};

template <class T>
using Step = Result<T, Refusal>;

Refusal refusal(int status, std::string text) {
  return {status, std::move(text) + std::string(kNothingInstalled)};
}

std::span<const std::uint8_t> bytes_of(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// 1. The caller's files, read once each: from here on only the copies count.
struct CallerFiles {
  std::string release;
  std::string signature;
};

Step<std::string> read_named_file(const fs::path& path, std::uint64_t limit) {
  auto content = read_regular_file(path, limit);
  if (content) return std::move(*content);
  const int status =
      content.error().starts_with("cannot read ") ? kPrivilegedFailureStatus : kUnsafeFileStatus;
  return refusal(status, content.error());
}

Step<CallerFiles> read_release_files(const fs::path& release, const fs::path& signature) {
  IVZ_TRY(release_bytes, read_named_file(release, kMaxReleaseBytes));
  IVZ_TRY(signature_text, read_named_file(signature, kMaxSignatureBytes));
  return CallerFiles{std::move(release_bytes), std::move(signature_text)};
}

// The copy's name: the package manager takes a package file only by a name
// ending in ".deb".
std::string copy_name(const Result<InstallerKind>& kind) {
  if (kind && *kind == InstallerKind::kDeb) return "release.deb";
  if (kind && *kind == InstallerKind::kZip) return "release.zip";
  return "release";
}

// 2. The copies, in the step's own directory, which no user can enter.
Step<fs::path> copy_release(const CallerFiles& files, const Result<InstallerKind>& kind,
                            const fs::path& directory) {
  const fs::path release = directory / copy_name(kind);
  auto written =
      platform::write_new_file(release, bytes_of(files.release), platform::kOwnerReadWrite);
  if (written) {
    written = platform::write_new_file(directory / "signature.minisig", bytes_of(files.signature),
                                       platform::kOwnerReadWrite);
  }
  if (!written) return Refusal{kPrivilegedFailureStatus, written.error()};
  return release;
}

// 3. The copy is what the publisher signed with the update key. The version
// the signature names is the client's to compare with the announced one:
// this step has no announcement it could trust.
Step<void> verify_copy(const CallerFiles& files, const PrivilegedInstallSetup& setup) {
  auto verified =
      verify_signature_file(bytes_of(files.release), setup.public_key_base64, files.signature);
  if (!verified) {
    return refusal(kReleaseNotSignedStatus,
                   "the release is not signed with the update key (" + verified.error() + ")");
  }
  return {};
}

// 4. The package: the release itself, or the one its ZIP holds, unpacked here.
Step<fs::path> find_package(const CallerFiles& files, const Result<InstallerKind>& kind,
                            const fs::path& copy, const fs::path& directory) {
  if (kind && *kind == InstallerKind::kDeb) return copy;
  if (!kind || *kind != InstallerKind::kZip) {
    return refusal(kForeignPackageStatus, "the release is not a Debian package");
  }
  // Beside the copies, never over them.
  const fs::path unpacked = directory / "unpacked";
  if (auto made = platform::make_new_directory(unpacked, platform::kOwnerOnly); !made || !*made) {
    return Refusal{kPrivilegedFailureStatus, "cannot create " + unpacked.string()};
  }
  auto found = unpack_release(bytes_of(files.release), unpacked);
  if (!found || found->kind != InstallerKind::kDeb) {
    return refusal(kForeignPackageStatus, "the release holds no Debian package");
  }
  return found->path;
}

// 5. The package is this product's, by the name it gives itself.
Step<void> check_package_name(const fs::path& package, const PrivilegedInstallSetup& setup) {
  auto name = debian_package_name(setup.package_field_reader, package);
  if (!name) return refusal(kForeignPackageStatus, name.error());
  if (*name != setup.package_name) {
    return refusal(kForeignPackageStatus,
                   "the package is " + *name + ", not " + std::string(setup.package_name));
  }
  return {};
}

// 6. The package manager installs the checked package.
Step<platform::ProcessOutcome> install_package(const fs::path& package,
                                               const PrivilegedInstallSetup& setup) {
  auto ran = platform::run_process(setup.package_manager, {"install", "-y", package.string()});
  if (!ran) return Refusal{kPrivilegedFailureStatus, ran.error()};
  return std::move(*ran);
}

Step<platform::ProcessOutcome> install_in(const fs::path& directory, const fs::path& release,
                                          const fs::path& signature,
                                          const PrivilegedInstallSetup& setup) {
  IVZ_TRY(files, read_release_files(release, signature));
  // Told from the bytes; it counts only once they are verified.
  const auto kind = detect_installer_kind(bytes_of(files.release));
  IVZ_TRY(copy, copy_release(files, kind, directory));
  IVZ_TRY_VOID(verify_copy(files, setup));
  IVZ_TRY(package, find_package(files, kind, copy, directory));
  IVZ_TRY_VOID(check_package_name(package, setup));
  return install_package(package, setup);
}

platform::ProcessOutcome outcome_of(Step<platform::ProcessOutcome> step) {
  if (step) return std::move(*step);
  return {step.error().status, step.error().text + "\n"};
}

}  // namespace

platform::ProcessOutcome install_signed_release(const fs::path& release, const fs::path& signature,
                                                const PrivilegedInstallSetup& setup) {
  if (!release.is_absolute() || !signature.is_absolute()) {
    return {kPrivilegedUsageStatus, std::string(kPrivilegedUsage) + "\n"};
  }
  // Held to the end: an earlier step's directory is only stale once its
  // step has let go of the lock.
  auto lock = StagingLock::take(setup.staging_parent);
  if (!lock) return {kPrivilegedFailureStatus, lock.error() + "\n"};
  remove_stale_staging_directories(setup.staging_parent);
  auto directory = make_staging_directory(setup.staging_parent);
  if (!directory) return {kPrivilegedFailureStatus, directory.error() + "\n"};
  auto outcome = outcome_of(install_in(*directory, release, signature, setup));
  platform::remove_tree(*directory);
  return outcome;
}

}  // namespace ivz
