// minisign signatures of release files: the public key and the signature
// travel as Base64 of the text of their files; the release is accepted only
// when both Ed25519 signatures verify and the trusted comment names the
// announced version (or names none and that is allowed).
#pragma once

#include <sodium.h>

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/result.h"

namespace ivz {

using MinisignKeyId = std::array<std::uint8_t, 8>;
using Blake2b512Digest = std::array<std::uint8_t, 64>;

struct MinisignPublicKey {
  std::array<char, 2> algorithm{};  // "Ed"
  MinisignKeyId key_id{};
  std::array<std::uint8_t, 32> key{};
};

struct MinisignSignature {
  std::array<char, 2> algorithm{};  // "Ed" over the bytes, "ED" over their BLAKE2b-512 digest
  MinisignKeyId key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;  // the text after "trusted comment: "
  std::array<std::uint8_t, 64> global_signature{};
};

// Standard Base64 with canonical padding; the error names the first fault.
Result<std::string> decode_base64(std::string_view text);

// The text of a public key file: an untrusted comment line, then the key line.
Result<MinisignPublicKey> parse_minisign_public_key(std::string_view text);

// The text of a signature file: untrusted comment, signature line, trusted
// comment line, global signature line.
Result<MinisignSignature> parse_minisign_signature(std::string_view text);

// The BLAKE2b-512 digest a prehashed ("ED") signature covers, taken chunk by
// chunk while a release arrives so that verifying need not read it again.
class ReleaseDigest {
 public:
  ReleaseDigest();
  void add(std::span<const std::uint8_t> chunk);
  Blake2b512Digest finish();

 private:
  crypto_generichash_blake2b_state state_;
};

// Both signatures, as minisign checks them. `data_digest`, when given, is the
// BLAKE2b-512 digest of `data`, used instead of hashing it again.
Result<void> verify_minisign(std::span<const std::uint8_t> data, const MinisignPublicKey& key,
                             const MinisignSignature& signature,
                             const std::optional<Blake2b512Digest>& data_digest = std::nullopt);

// The first tab-separated field of the trusted comment that begins with
// "version:" must name `release_version`; without such a field the release is
// accepted unless `require_signed_version`.
Result<void> check_signed_version(std::string_view trusted_comment,
                                  std::string_view release_version, bool require_signed_version);

// Decodes the key (Base64 of its file, as the `pubkey` setting holds it),
// parses the text of a signature file and verifies both signatures (see
// `verify_minisign` for `data_digest`). The signature, for checks of its
// trusted comment.
Result<MinisignSignature> verify_signature_file(
    std::span<const std::uint8_t> data, std::string_view public_key_base64,
    std::string_view signature_text,
    const std::optional<Blake2b512Digest>& data_digest = std::nullopt);

struct ReleaseSignature {
  std::string_view public_key_base64;  // the `pubkey` setting
  std::string_view signature_base64;   // the signature chosen by the check
  std::string_view release_version;    // the version the endpoint announced
  bool require_signed_version = false;
};

// Decodes key and signature, verifies `data` (see `verify_minisign` for
// `data_digest`) and the signed version.
Result<void> verify_release(std::span<const std::uint8_t> data, const ReleaseSignature& release,
                            const std::optional<Blake2b512Digest>& data_digest = std::nullopt);

}  // namespace ivz
