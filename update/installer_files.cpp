#include "update/installer_files.h"

#include <cerrno>
#include <fstream>
#include <system_error>

#include "update/os_error.h"
#include "update/temp_dir.h"

namespace ivz {

namespace fs = std::filesystem;

std::string installer_file_name(std::string_view product_name, std::string_view version,
                                InstallerKind kind) {
  return std::string(product_name) + "-" + std::string(version) + "-installer" +
         (kind == InstallerKind::kMsi ? ".msi" : ".exe");
}

Result<void> write_installer_file(const fs::path& path, std::span<const std::uint8_t> bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return make_error(os_error_text(errno));
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) return make_error(os_error_text(errno));
  std::error_code error;
  fs::permissions(path,
                  fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                      fs::perms::others_read | fs::perms::others_exec,
                  error);
  if (error) return make_error(os_error_text(error));
  return {};
}

Result<FoundInstaller> prepare_installer(std::span<const std::uint8_t> bytes,
                                         const ReleaseFiles& release) {
  auto kind = detect_installer_kind(bytes);
  if (!kind) return make_error(kind.error());
  auto directory =
      make_updater_directory(release.temp_parent, release.product_name, release.version);
  if (!directory) return make_error(directory.error());
  if (*kind == InstallerKind::kZip) {
    if (auto unpacked = unpack_zip(bytes, *directory); !unpacked) {
      return make_error(unpacked.error());
    }
    auto found = find_unpacked_installer(*directory);
    if (!found) return found;
    // Archives made on Windows carry no execute bit; the launcher needs one.
    std::error_code error;
    fs::permissions(found->path, fs::perms::owner_exec, fs::perm_options::add, error);
    if (error) return make_error(os_error_text(error));
    return found;
  }
  fs::path path = *directory / installer_file_name(release.product_name, release.version, *kind);
  if (auto written = write_installer_file(path, bytes); !written)
    return make_error(written.error());
  return FoundInstaller{std::move(path), *kind};
}

}  // namespace ivz
