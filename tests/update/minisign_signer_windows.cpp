#include <gtest/gtest.h>
#include <sodium.h>

#include <filesystem>
#include <string>

#include "tests/update/install_test_util.h"
#include "tests/update/minisign_signer.h"

namespace ivz::testing {
namespace {

namespace fs = std::filesystem;

// Made by tests/update/make-minisign-fixtures at build time.
const fs::path kFixtures = IVZ_MINISIGN_FIXTURES;

// The first 16 hexadecimal digits of the SHA-256 of `bytes`, as the script
// names its files.
std::string hash16(const std::string& bytes) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  char hex[2 * crypto_hash_sha256_BYTES + 1];
  sodium_bin2hex(hex, sizeof(hex), digest, sizeof(digest));
  return std::string(hex, 16);
}

}  // namespace

void make_minisign_keys(const fs::path& dir, const std::string& name) {
  for (const char* extension : {".pub", ".sec"}) {
    fs::copy_file(kFixtures / (name + extension), dir / (name + extension));
  }
}

std::string minisign_signature(const fs::path& /*dir*/, const std::string& name,
                               const std::string& data, const std::string& trusted_comment,
                               bool legacy) {
  const fs::path file = kFixtures / (name + (legacy ? "-l-" : "-p-") + hash16(data) + "-" +
                                     hash16(trusted_comment) + ".minisig");
  // A signing the script does not make yet belongs in its lists.
  EXPECT_TRUE(fs::exists(file)) << file << " is missing: add its release text or comment to "
                                << "tests/update/make-minisign-fixtures";
  return read_file(file);
}

}  // namespace ivz::testing
