// Releases shipped as ZIP archives: the archive is unpacked into the
// installation's directory, then the installer is picked from its top level.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>

#include "base/result.h"
#include "update/installer_kind.h"

namespace ivz {

// Unpacks every entry of `archive` under `directory`. An entry that would
// land outside it (a ".." step, an absolute path, a drive letter, a backslash
// path doing either) or a symbolic link fails the call before anything is
// written.
Result<void> unpack_zip(std::span<const std::uint8_t> archive,
                        const std::filesystem::path& directory);

struct FoundInstaller {
  std::filesystem::path path;
  InstallerKind kind;  // kNsis for ".exe", kMsi for ".msi"
};

// The first regular file at the top level of `directory`, in listing order,
// whose extension is exactly "exe" or "msi".
Result<FoundInstaller> find_unpacked_installer(const std::filesystem::path& directory);

}  // namespace ivz
