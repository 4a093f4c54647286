// What a verified release file holds, told by its first bytes.
#pragma once

#include <cstdint>
#include <span>

#include "base/result.h"

namespace ivz {

enum class InstallerKind {
  kZip,       // an archive with the installer at its top level
  kNsis,      // a Windows executable
  kMsi,       // a Windows Installer package
  kDeb,       // a Debian package
  kAppImage,  // a self-contained Linux executable that replaces the running one
};

// Enough of a file's head to tell its kind.
inline constexpr std::size_t kInstallerKindHeadSize = 68;

// Fails with "invalid updater binary format" when the bytes are none of them.
Result<InstallerKind> detect_installer_kind(std::span<const std::uint8_t> bytes);

}  // namespace ivz
