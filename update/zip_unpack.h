// Releases shipped as ZIP archives: the archive is unpacked into the
// installation's directory, then the installer is picked from its top level.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "base/result.h"
#include "update/installer_kind.h"

namespace ivz {

struct UnpackedArchive {
  // The files at the top level of the archive, in the archive's own order.
  std::vector<std::filesystem::path> top_level_files;
};

// Unpacks every entry of `archive` under `directory`: directories and files
// owner-only (files 0600, or 0700 when marked executable), each file created
// exclusively. An entry that would land outside it (a ".." step, an absolute
// path, a drive letter, a backslash path doing either), a symbolic link, or a
// name that appears twice fails the call before anything is written.
Result<UnpackedArchive> unpack_zip(std::span<const std::uint8_t> archive,
                                   const std::filesystem::path& directory);

struct FoundInstaller {
  std::filesystem::path path;
  InstallerKind kind;  // by the extension: ".exe", ".msi", ".deb", ".AppImage"
};

// The first file at the top level of the archive, in the archive's order,
// whose extension is exactly "exe", "msi", "deb" or "AppImage".
Result<FoundInstaller> find_unpacked_installer(const UnpackedArchive& archive);

}  // namespace ivz
