/*
 * Makes the bridge key from libsodium's random bytes and compares a presented key with the
 * expected one.
 */
#include "shell/bridge_key.h"

#include <sodium.h>

#include <array>

#include "base/check.h"

namespace ivz {

std::string generate_bridge_key() {
  IVZ_CHECK(sodium_init() >= 0, "libsodium could not be initialised");
  std::array<unsigned char, 32> bytes;
  randombytes_buf(bytes.data(), bytes.size());
  // Room for 64 digits and the terminating zero, which the returned string leaves out.
  std::array<char, 2 * 32 + 1> hex;
  sodium_bin2hex(hex.data(), hex.size(), bytes.data(), bytes.size());
  sodium_memzero(bytes.data(), bytes.size());
  return std::string(hex.data(), 2 * 32);
}

// An empty expected key matches nothing, not even an empty one.
bool bridge_key_matches(std::string_view expected, std::string_view presented) {
  // The length is not secret: every key has 64 digits.
  if (expected.empty() || expected.size() != presented.size()) return false;
  return sodium_memcmp(expected.data(), presented.data(), expected.size()) == 0;
}

}  // namespace ivz
