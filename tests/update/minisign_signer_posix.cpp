/*
 * Runs the minisign program to make the keys and signatures, with files in the caller's directory;
 * each signing reuses the same two file names.
 */
#include <filesystem>

#include "tests/update/install_test_util.h"
#include "tests/update/minisign_signer.h"

namespace ivz::testing {

void make_minisign_keys(const std::filesystem::path& dir, const std::string& name) {
  // -W leaves the secret key without a password, so later signing does not stop to ask.
  run_or_fail("minisign -G -W -p " + shell_quote((dir / name).string() + ".pub") + " -s " +
              shell_quote((dir / name).string() + ".sec"));
}

std::string minisign_signature(const std::filesystem::path& dir, const std::string& name,
                               const std::string& data, const std::string& trusted_comment,
                               bool legacy) {
  const auto file = dir / "file";
  write_file(file, data);
  const auto sig = dir / "file.minisig";
  // An earlier call's signature must not be taken for this one.
  std::filesystem::remove(sig);
  run_or_fail(std::string("minisign -S") + (legacy ? " -l" : "") + " -s " +
              shell_quote((dir / name).string() + ".sec") + " -m " + shell_quote(file.string()) +
              " -x " + shell_quote(sig.string()) + " -t " + shell_quote(trusted_comment));
  return read_file(sig);
}

}  // namespace ivz::testing
