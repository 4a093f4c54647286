#include "update/installer_kind.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <vector>

namespace ivz {
namespace {

struct Signature {
  std::vector<std::uint8_t> prefix;
  std::size_t min_size;  // some signatures count only in files at least this long
  InstallerKind kind;
};

// Tried from the top; the first match wins.
const std::array<Signature, 6>& signature_table() {
  static const std::array<Signature, 6> table{{
      {{0x50, 0x4B, 0x03, 0x04}, 0, InstallerKind::kZip},
      {{0x50, 0x4B, 0x05, 0x06}, 0, InstallerKind::kZip},
      {{0x50, 0x4B, 0x07, 0x08}, 0, InstallerKind::kZip},
      {{0x50, 0x4B, 0x30, 0x30, 0x50, 0x4B, 0x03, 0x04}, 8, InstallerKind::kZip},
      {{0x4D, 0x5A}, 0, InstallerKind::kNsis},
      {{0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1}, 8, InstallerKind::kMsi},
  }};
  return table;
}

bool matches(const Signature& signature, std::span<const std::uint8_t> bytes) {
  return bytes.size() >= std::max(signature.min_size, signature.prefix.size()) &&
         std::equal(signature.prefix.begin(), signature.prefix.end(), bytes.begin());
}

std::string_view text_at(std::span<const std::uint8_t> bytes, std::size_t offset,
                         std::size_t size) {
  if (bytes.size() < offset + size) return {};
  return {reinterpret_cast<const char*>(bytes.data()) + offset, size};
}

// A Debian package is an `ar` archive whose first member is "debian-binary"
// (deb(5)). The member header after the 8-byte global header is 60 bytes: a
// 16-byte name padded with spaces (GNU ar may end it with "/"), then the
// dates, ids, mode and size, and the two-byte end "`\n".
bool is_debian_package(std::span<const std::uint8_t> bytes) {
  if (text_at(bytes, 0, 8) != "!<arch>\n" || text_at(bytes, 66, 2) != "`\n") return false;
  const std::string_view name = text_at(bytes, 8, 16);
  return name == "debian-binary   " || name == "debian-binary/  ";
}

// An AppImage of type 2 is an ELF file with "AI" and the type byte 2 in the
// padding of its identification bytes, at offset 8.
bool is_app_image(std::span<const std::uint8_t> bytes) {
  return text_at(bytes, 0, 4) ==
             "\x7F"
             "ELF" &&
         text_at(bytes, 8, 3) == std::string_view("AI\x02", 3);
}

}  // namespace

Result<InstallerKind> detect_installer_kind(std::span<const std::uint8_t> bytes) {
  for (const Signature& signature : signature_table()) {
    if (matches(signature, bytes)) return signature.kind;
  }
  if (is_debian_package(bytes)) return InstallerKind::kDeb;
  if (is_app_image(bytes)) return InstallerKind::kAppImage;
  return make_error("invalid updater binary format");
}

}  // namespace ivz
