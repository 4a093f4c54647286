// Putting a verified release on disk: a new updater directory holding the
// installer file, or the unpacked archive and the installer found in it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "base/result.h"
#include "update/installer_kind.h"
#include "update/zip_unpack.h"

namespace ivz {

// "<product>-<version>-installer" + ".exe" (NSIS), ".msi", ".deb" or ".AppImage".
std::string installer_file_name(std::string_view product_name, std::string_view version,
                                InstallerKind kind);

// Writes the bytes as a new executable file that only this user can read or
// replace (the launcher starts the file itself).
Result<void> write_installer_file(const std::filesystem::path& path,
                                  std::span<const std::uint8_t> bytes);

struct ReleaseFiles {
  std::string_view product_name;
  std::string_view version;
  std::filesystem::path temp_parent;  // the system's temporary folder
};

// Recognises the installer kind, creates the updater directory and writes
// or unpacks the release there. A Debian package or AppImage found in an
// archive must also be one by its first bytes.
Result<FoundInstaller> prepare_installer(std::span<const std::uint8_t> bytes,
                                         const ReleaseFiles& release);

}  // namespace ivz
