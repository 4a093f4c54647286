/*
 * Hashes a byte span with libsodium into lower-case SHA-256 hex, and checks whether text has
 * exactly that form.
 */
#include "update/package_digest.h"

#include <sodium.h>

#include <array>

namespace ivz {

std::string sha256_hex(std::span<const std::uint8_t> bytes) {
  std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
  crypto_hash_sha256(digest.data(), bytes.data(), bytes.size());
  // sodium_bin2hex also writes a terminating NUL, so the 32 digest bytes need 65 characters here.
  std::string hex(digest.size() * 2 + 1, '\0');
  sodium_bin2hex(hex.data(), hex.size(), digest.data(), digest.size());
  hex.pop_back();  // the terminating NUL
  return hex;
}

bool is_sha256_hex(std::string_view text) {
  if (text.size() != crypto_hash_sha256_BYTES * 2) return false;
  for (const char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

}  // namespace ivz
