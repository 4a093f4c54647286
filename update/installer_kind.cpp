#include "update/installer_kind.h"

#include <algorithm>
#include <array>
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

}  // namespace

Result<InstallerKind> detect_installer_kind(std::span<const std::uint8_t> bytes) {
  for (const Signature& signature : signature_table()) {
    if (matches(signature, bytes)) return signature.kind;
  }
  return make_error("invalid updater binary format");
}

}  // namespace ivz
