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

// "<product>-<version>-installer" + ".exe" (NSIS), ".msi", ".deb", ".AppImage"
// or ".zip".
std::string installer_file_name(std::string_view product_name, std::string_view version,
                                InstallerKind kind);

// Writes the bytes as a new executable file that only this user can read or
// replace (the launcher starts the file itself).
Result<void> write_installer_file(const std::filesystem::path& path,
                                  std::span<const std::uint8_t> bytes);

// Unpacks a ZIP release into `directory` (see unpack_zip) and finds its
// installer; a Debian package or AppImage must also be one by its first
// bytes.
Result<FoundInstaller> unpack_release(std::span<const std::uint8_t> bytes,
                                      const std::filesystem::path& directory);

struct ReleaseFiles {
  std::string_view product_name;
  std::string_view version;
  std::filesystem::path temp_parent;  // the system's temporary folder
};

// A release as it was downloaded and the text of its signature file, side
// by side in a new updater directory, for a step that verifies them itself.
struct SignedRelease {
  std::filesystem::path release;    // "<product>-<version>-installer.deb" or ".zip"
  std::filesystem::path signature;  // the same name and ".minisig"
};

// Writes both (0600) into a new updater directory; nothing is left on failure.
Result<SignedRelease> write_signed_release(std::span<const std::uint8_t> bytes, InstallerKind kind,
                                           std::string_view signature_text,
                                           const ReleaseFiles& release);

// Recognises the installer kind, creates the updater directory and writes
// or unpacks the release there. A Debian package or AppImage found in an
// archive must also be one by its first bytes.
Result<FoundInstaller> prepare_installer(std::span<const std::uint8_t> bytes,
                                         const ReleaseFiles& release);

}  // namespace ivz
