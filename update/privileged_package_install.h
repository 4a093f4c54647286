// The privileged step of a Debian package update, run as root through the
// privilege tool as its own small program (ivz-install-package RELEASE
// SIGNATURE). It trusts neither its caller nor the files it is named: any
// process of the user can ask for it, and can replace the files while the
// administrator types the password. So it copies the release (a .deb, or a
// ZIP release holding one) and its minisign signature into a new directory
// of its own inside a root-owned one, verifies the copy with the update key
// built into it, unpacks a ZIP there itself, checks that the package is this
// product's, and only then hands it to the package manager.
#pragma once

#include <filesystem>
#include <string_view>

#include "platform/process.h"

namespace ivz {

// Refusals of the step, by their exit status: the package manager's own
// statuses pass through.
inline constexpr int kPrivilegedUsageStatus = 64;
inline constexpr int kReleaseNotSignedStatus = 65;  // not verified with the update key
inline constexpr int kPrivilegedFailureStatus = 66;
inline constexpr int kUnsafeFileStatus = 67;      // not a regular file, or too large
inline constexpr int kForeignPackageStatus = 68;  // not a package of this product

inline constexpr std::string_view kNothingInstalled = "; nothing was installed";
inline constexpr std::string_view kPrivilegedUsage =
    "usage: ivz-install-package ABSOLUTE-RELEASE-PATH ABSOLUTE-SIGNATURE-PATH";

struct PrivilegedInstallSetup {
  // Root-owned (created 0700 when missing); each run works in a new
  // directory inside it and removes it.
  std::filesystem::path staging_parent;
  std::filesystem::path package_manager;       // run as "install -y <package>"
  std::filesystem::path package_field_reader;  // dpkg-deb: the package's name
  std::string_view public_key_base64;          // the update key, as `pubkey` holds it
  std::string_view package_name;               // the only package installed
};

// Runs the step. The outcome's output is what the caller prints: the package
// manager's output, or the refusal's text.
platform::ProcessOutcome install_signed_release(const std::filesystem::path& release,
                                                const std::filesystem::path& signature,
                                                const PrivilegedInstallSetup& setup);

}  // namespace ivz
