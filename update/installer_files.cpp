/*
 * Puts release bytes on disk in one of two shapes. prepare_installer tells the kind from the
 * bytes, then unpacks a ZIP or writes the file under the extension of its kind, and returns the
 * path to start. write_signed_release takes the kind from its caller and leaves a ZIP packed, with
 * the signature text beside it. Both make their own updater directory and remove it when a later
 * step fails.
 */
#include "update/installer_files.h"

#include <fstream>
#include <system_error>
#include <vector>

#include "platform/files.h"
#include "platform/os_error.h"
#include "update/temp_dir.h"

namespace ivz {

namespace fs = std::filesystem;

namespace {

std::string_view file_extension(InstallerKind kind) {
  switch (kind) {
    case InstallerKind::kMsi:
      return ".msi";
    case InstallerKind::kDeb:
      return ".deb";
    case InstallerKind::kAppImage:
      return ".AppImage";
    case InstallerKind::kZip:
      return ".zip";
    case InstallerKind::kNsis:
      break;
  }
  return ".exe";
}

}  // namespace

std::string installer_file_name(std::string_view product_name, std::string_view version,
                                InstallerKind kind) {
  return std::string(product_name) + "-" + std::string(version) + "-installer" +
         std::string(file_extension(kind));
}

Result<void> write_installer_file(const fs::path& path, std::span<const std::uint8_t> bytes) {
  return platform::write_new_file(path, bytes, platform::kOwnerOnly);
}

namespace {

// A Linux release in an archive is handed to the package manager or put in
// place of the running program: its bytes must be what its name says.
Result<void> check_unpacked_kind(const FoundInstaller& found) {
  // The Windows kinds and a nested ZIP return here without their bytes being read.
  if (found.kind != InstallerKind::kDeb && found.kind != InstallerKind::kAppImage) return {};
  std::ifstream file(found.path, std::ios::binary);
  // 68 bytes reach the end of the `ar` member header that detect_installer_kind checks for a
  // Debian package: its two end bytes sit at offsets 66 and 67.
  std::vector<std::uint8_t> head(kInstallerKindHeadSize);
  file.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(head.size()));
  // A shorter file makes the read fail, but gcount still holds what arrived, so the zero padding
  // is cut off and only real bytes are judged. A file that could not be opened leaves 0 bytes and
  // fails as an unknown format.
  head.resize(static_cast<std::size_t>(file.gcount()));
  const auto kind = detect_installer_kind(head);
  if (!kind || *kind != found.kind) return make_error("invalid updater binary format");
  return {};
}

}  // namespace

Result<FoundInstaller> unpack_release(std::span<const std::uint8_t> bytes,
                                      const fs::path& directory) {
  IVZ_TRY(unpacked, unpack_zip(bytes, directory));
  auto found = find_unpacked_installer(unpacked);
  if (!found) return found;
  // Failures from here on leave the unpacked files in place; prepare_installer removes the
  // directory.
  IVZ_TRY_VOID(check_unpacked_kind(*found));
  // Archives made on Windows carry no execute bit; the launcher needs one.
  std::error_code error;
  fs::permissions(found->path, fs::perms::owner_exec, fs::perm_options::add, error);
  if (error) return make_error(platform::os_error_text(error));
  return found;
}

namespace {

Result<FoundInstaller> write_release(std::span<const std::uint8_t> bytes, InstallerKind kind,
                                     const fs::path& directory, const ReleaseFiles& release) {
  fs::path path = directory / installer_file_name(release.product_name, release.version, kind);
  IVZ_TRY_VOID(write_installer_file(path, bytes));
  return FoundInstaller{std::move(path), kind};
}

}  // namespace

Result<FoundInstaller> prepare_installer(std::span<const std::uint8_t> bytes,
                                         const ReleaseFiles& release) {
  // Done before the directory is made, so unrecognised bytes leave nothing to remove.
  IVZ_TRY(kind, detect_installer_kind(bytes));
  IVZ_TRY(directory,
          make_updater_directory(release.temp_parent, release.product_name, release.version));
  auto found = kind == InstallerKind::kZip ? unpack_release(bytes, directory)
                                           : write_release(bytes, kind, directory, release);
  // A failed release leaves nothing behind; a found installer keeps its
  // directory until it has run.
  if (!found) platform::remove_tree(directory);
  return found;
}

Result<SignedRelease> write_signed_release(std::span<const std::uint8_t> bytes, InstallerKind kind,
                                           std::string_view signature_text,
                                           const ReleaseFiles& release) {
  IVZ_TRY(directory,
          make_updater_directory(release.temp_parent, release.product_name, release.version));
  SignedRelease written{
      directory / installer_file_name(release.product_name, release.version, kind), {}};
  written.signature = written.release;
  // += extends the file name itself, where /= would add a path component:
  // "App-1.2.0-installer.deb" becomes "App-1.2.0-installer.deb.minisig".
  written.signature += ".minisig";
  const std::span<const std::uint8_t> signature(
      reinterpret_cast<const std::uint8_t*>(signature_text.data()), signature_text.size());
  auto wrote = platform::write_new_file(written.release, bytes, platform::kOwnerReadWrite);
  // The signature is written only after the release, so `wrote` keeps the first error.
  if (wrote)
    wrote = platform::write_new_file(written.signature, signature, platform::kOwnerReadWrite);
  if (!wrote) {
    platform::remove_tree(directory);
    return wrote.failure();
  }
  return written;
}

}  // namespace ivz
