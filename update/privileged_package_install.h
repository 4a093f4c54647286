// The privileged step of a Debian package update, run as root through the
// privilege tool as its own small program (ivz-install-package DIGEST PATH):
// it copies the package into a new directory inside a root-owned one, checks
// the copy's SHA-256 against the digest of the bytes the client verified,
// and hands that copy, which no user can change, to the package manager. The
// client's file may be replaced by any process of the user while the
// administrator types the password; a replaced one is refused.
#pragma once

#include <filesystem>
#include <string_view>

#include "platform/process.h"

namespace ivz {

// Refusals of the step, by their exit status: the package manager's own
// statuses pass through.
inline constexpr int kPrivilegedUsageStatus = 64;
inline constexpr int kPackageChangedStatus = 65;
inline constexpr int kPrivilegedFailureStatus = 66;

inline constexpr std::string_view kPackageChangedMessage =
    "the package changed after it was verified; nothing was installed";

// The packages the step copies are at most this long (a release is far
// smaller).
inline constexpr std::size_t kMaxPackageBytes = std::size_t{1} << 30;

struct PrivilegedInstallSetup {
  // Root-owned (created 0700 when missing); each run works in a new
  // directory inside it and removes it.
  std::filesystem::path staging_parent;
  std::filesystem::path package_manager;  // run as "install -y <copy>"
};

// Runs the step. The outcome's output is what the caller prints: the package
// manager's output, or the refusal's text.
platform::ProcessOutcome install_verified_package(std::string_view digest,
                                                  const std::filesystem::path& package,
                                                  const PrivilegedInstallSetup& setup);

}  // namespace ivz
