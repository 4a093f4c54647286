// Key pairs and signatures made by Debian's minisign for the minisign suite:
// on Linux it runs at test time (minisign_signer_posix.cpp); a Windows test
// program reads what it made at build time on the build machine
// (minisign_signer_windows.cpp, tests/update/make-minisign-fixtures).
#pragma once

#include <filesystem>
#include <string>

namespace ivz::testing {

// Key pair `name` in `dir`: "<name>.pub" and "<name>.sec".
void make_minisign_keys(const std::filesystem::path& dir, const std::string& name);

// The signature file's text for `data`, signed with key `name` of `dir`,
// prehashed or `legacy`, with `trusted_comment`.
std::string minisign_signature(const std::filesystem::path& dir, const std::string& name,
                               const std::string& data, const std::string& trusted_comment,
                               bool legacy);

}  // namespace ivz::testing
