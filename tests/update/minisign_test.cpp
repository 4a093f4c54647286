// Release signatures made by Debian's minisign with key pairs of its own (at
// test time on Linux, at build time for the Windows program), then verified
// (and tampered with) here.
#include "update/minisign.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/update/install_test_util.h"
#include "tests/update/minisign_signer.h"

namespace ivz {
namespace {

using testing::base64;
using ::testing::HasSubstr;
using testing::lines_of;
using testing::read_file;
using testing::to_bytes;

// Holds control bytes as well as text. The tests below flip a bit of byte 5, turning "release"
// into "releare", so the text must stay longer than that.
const std::string kRelease = "release bytes \x01\x02\x03 of an installer\n";

// The key pairs are made once and shared by all tests of the suite. Tests only read them and alter
// signatures as strings in memory, so their order does not matter.
class MinisignTest : public ::testing::Test {
 protected:
  // Two pairs are needed: "a" is the key that the tests normally trust, "b" the stranger.
  static void SetUpTestSuite() {
    dir_ = std::make_unique<testing::ScratchDir>();
    for (const char* name : {"a", "b"}) testing::make_minisign_keys(dir_->path(), name);
  }
  // Removes the directory when the suite ends rather than when static objects are destroyed.
  static void TearDownTestSuite() { dir_.reset(); }

  // The `pubkey` setting: Base64 of the public key file.
  static std::string public_key(const std::string& name = "a") {
    return base64(read_file(*dir_ / (name + ".pub")));
  }

  // The text of a signature file for `data`.
  static std::string sign(const std::string& data, const std::string& trusted_comment,
                          bool legacy = false, const std::string& key = "a") {
    return testing::minisign_signature(dir_->path(), key, data, trusted_comment, legacy);
  }

  // The default arguments describe the usual case: version 1.0.4, no signed version required, key
  // "a". `public_key()` is evaluated at each call, so the key file is read only after
  // SetUpTestSuite has made it.
  static Result<void> verify(const std::string& data, const std::string& signature_text,
                             const std::string& version = "1.0.4", bool require = false,
                             const std::string& key = public_key()) {
    const std::vector<std::uint8_t> bytes = to_bytes(data);
    // The signature file already contains Base64 lines; the file as a whole is encoded once more,
    // which is the form verify_release takes.
    const std::string signature = base64(signature_text);
    return verify_release(bytes, {key, signature, version, require});
  }

  static std::unique_ptr<testing::ScratchDir> dir_;
};

std::unique_ptr<testing::ScratchDir> MinisignTest::dir_;

// Puts the lines of lines_of together again after a test has changed one; each line, the last one
// too, ends with a newline.
std::string join_lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += line + "\n";
  return text;
}

// Rewrites byte `index` of the decoded signature line (algorithm, key id,
// signature) of a signature file.
std::string with_signature_line_byte(const std::string& signature_text, std::size_t index,
                                     char value) {
  auto lines = lines_of(signature_text);
  auto raw = decode_base64(lines.at(1));
  EXPECT_TRUE(raw.ok());
  raw->at(index) = value;
  lines[1] = base64(*raw);
  return join_lines(lines);
}

// Keys and signatures are random: writing a fixed byte would leave one test run in 256
// unchanged, so alterations flip bits instead.
std::string with_signature_line_byte_flipped(const std::string& signature_text, std::size_t index) {
  const auto raw = decode_base64(lines_of(signature_text).at(1));
  EXPECT_TRUE(raw.ok());
  // XOR with 1 changes every possible byte value, 0x00 to 0x01 and 0x01 to 0x00, so the result
  // always differs from the original.
  return with_signature_line_byte(signature_text, index, static_cast<char>(raw->at(index) ^ 0x01));
}

// Turns a result into one string, so a single comparison covers success and failure and a failing
// test prints the actual message.
std::string error_of(const Result<void>& result) { return result.ok() ? "<ok>" : result.error(); }

TEST_F(MinisignTest, AcceptsPrehashedAndLegacySignatures) {
  for (const bool legacy : {false, true}) {
    SCOPED_TRACE(legacy ? "legacy" : "prehashed");
    const std::string signature = sign(kRelease, "timestamp:1700000000\tversion:1.0.4", legacy);
    const auto parsed = parse_minisign_signature(signature);
    ASSERT_TRUE(parsed.ok());
    // "ED" marks a prehashed signature and "Ed" a legacy one. The two characters have no
    // terminating zero, so the length is given.
    EXPECT_EQ(std::string(parsed->algorithm.data(), 2), legacy ? "Ed" : "ED");
    // The comment comes back without its "trusted comment: " prefix and with the tab between its
    // fields intact.
    EXPECT_EQ(parsed->trusted_comment, "timestamp:1700000000\tversion:1.0.4");
    EXPECT_EQ(error_of(verify(kRelease, signature)), "<ok>");
  }
}

// A release of zero bytes is signed and checked like any other; emptiness is no error at this
// level.
TEST_F(MinisignTest, AcceptsAnEmptyRelease) {
  EXPECT_EQ(error_of(verify("", sign("", "version:1.0.4"))), "<ok>");
}

TEST_F(MinisignTest, RefusesASignatureOfAnotherKey) {
  const std::string signature = sign(kRelease, "version:1.0.4", false, "b");
  // The key ids differ, which gets a message of its own. The second check uses key "b" and shows
  // that the signature itself is good.
  EXPECT_EQ(error_of(verify(kRelease, signature)),
            "The signature was created with a different key than the one provided");
  EXPECT_EQ(error_of(verify(kRelease, signature, "1.0.4", false, public_key("b"))), "<ok>");
}

TEST_F(MinisignTest, AForgedKeyIdDoesNotMakeAnotherKeysSignatureValid) {
  const auto key = parse_minisign_public_key(read_file(*dir_ / "a.pub"));
  ASSERT_TRUE(key.ok());
  std::string signature = sign(kRelease, "version:1.0.4", false, "b");
  // Writes the id of key "a" over that of "b", starting at byte 2 behind the algorithm. The ids
  // now agree, so only the check of the signature itself can refuse it, and the message changes
  // accordingly.
  for (std::size_t i = 0; i < key->key_id.size(); ++i) {
    signature = with_signature_line_byte(signature, 2 + i, static_cast<char>(key->key_id[i]));
  }
  EXPECT_EQ(error_of(verify(kRelease, signature)), "The signature verification failed");
}

TEST_F(MinisignTest, RefusesAnAlteredKeyId) {
  // Byte 2 is the first byte of the key id. The signature bytes are untouched, yet the file no
  // longer matches the key.
  const std::string signature =
      with_signature_line_byte_flipped(sign(kRelease, "version:1.0.4"), 2);
  EXPECT_EQ(error_of(verify(kRelease, signature)),
            "The signature was created with a different key than the one provided");
}

TEST_F(MinisignTest, RefusesUnknownAlgorithms) {
  // "eD", "Ex", "Ee": anything but "Ed" and "ED".
  const std::vector<std::pair<std::size_t, char>> changes = {{0, 'e'}, {1, 'x'}, {1, 'e'}};
  // Each change is applied to a new signature, so exactly one character of the algorithm is wrong
  // at a time; the key id stays right.
  for (const auto& [index, value] : changes) {
    const std::string signature =
        with_signature_line_byte(sign(kRelease, "version:1.0.4"), index, value);
    EXPECT_EQ(error_of(verify(kRelease, signature)),
              "This signature algorithm is not supported by this implementation")
        << index << value;
  }
}

TEST_F(MinisignTest, SwitchingPrehashAndLegacyBreaksTheSignature) {
  // "ED" relabelled "Ed" (and back) signs something else.
  const std::string prehashed = sign(kRelease, "version:1.0.4");
  const std::string legacy = sign(kRelease, "version:1.0.4", true);
  // With 'd' at byte 1 the signature is checked against the release's bytes, though it was made
  // over their BLAKE2b-512 digest; the second check does the reverse.
  EXPECT_EQ(error_of(verify(kRelease, with_signature_line_byte(prehashed, 1, 'd'))),
            "The signature verification failed");
  EXPECT_EQ(error_of(verify(kRelease, with_signature_line_byte(legacy, 1, 'D'))),
            "The signature verification failed");
}

// The digest of a release taken chunk by chunk as it arrives stands in for the
// bytes of a prehashed signature; a legacy signature always reads the bytes.
TEST_F(MinisignTest, UsesADigestTakenInChunksForPrehashedSignaturesOnly) {
  const std::vector<std::uint8_t> bytes = to_bytes(kRelease);
  ReleaseDigest in_chunks;
  // The 34 bytes of kRelease arrive as four chunks of 7 and one of 6; the minimum keeps the last
  // chunk inside the data.
  for (std::size_t at = 0; at < bytes.size(); at += 7) {
    in_chunks.add(std::span(bytes).subspan(at, std::min<std::size_t>(7, bytes.size() - at)));
  }
  const Blake2b512Digest digest = in_chunks.finish();
  std::string other = kRelease;
  // One flipped bit is enough for a wholly different digest.
  other[5] ^= 0x01;
  ReleaseDigest of_other;
  of_other.add(to_bytes(other));
  const Blake2b512Digest other_digest = of_other.finish();

  const std::string prehashed = base64(sign(kRelease, "version:1.0.4"));
  const std::string legacy = base64(sign(kRelease, "version:1.0.4", true));
  // The release's bytes are the right ones in every call; only the digest varies.
  const auto check = [&](const std::string& signature, const Blake2b512Digest& given) {
    return error_of(verify_release(bytes, {public_key(), signature, "1.0.4", false}, given));
  };
  EXPECT_EQ(check(prehashed, digest), "<ok>");
  // The refusal despite correct bytes proves that the digest is what gets checked. The legacy
  // signature passes with the same wrong digest, which proves that it is ignored there.
  EXPECT_EQ(check(prehashed, other_digest), "The signature verification failed");
  EXPECT_EQ(check(legacy, other_digest), "<ok>");
}

// Four parts are altered one at a time: the release, the trusted comment, the signature and the
// global signature. Each must be noticed, and all give the same message.
TEST_F(MinisignTest, RefusesTamperedFilesCommentsAndSignatures) {
  for (const bool legacy : {false, true}) {
    SCOPED_TRACE(legacy ? "legacy" : "prehashed");
    const std::string signature = sign(kRelease, "version:1.0.4", legacy);

    std::string flipped_file = kRelease;
    flipped_file[5] ^= 0x01;
    EXPECT_EQ(error_of(verify(flipped_file, signature)), "The signature verification failed");

    auto lines = lines_of(signature);
    lines[2].back() ^= 0x01;  // "version:1.0.5": the global signature no longer covers it
    EXPECT_EQ(error_of(verify(kRelease, join_lines(lines))), "The signature verification failed");

    // Index 40 lies well inside the signature, which starts at byte 10, so the algorithm and the
    // key id still match.
    EXPECT_EQ(error_of(verify(kRelease, with_signature_line_byte_flipped(signature, 40))),
              "The signature verification failed");

    // Read again from the original, because the comment in `lines` has been altered above.
    lines = lines_of(signature);
    // The fourth line signs the first signature together with the trusted comment; without it the
    // comment, and so the version in it, could be changed freely.
    auto global = decode_base64(lines[3]);
    ASSERT_TRUE(global.ok());
    (*global)[0] ^= 0x01;
    lines[3] = base64(*global);
    EXPECT_EQ(error_of(verify(kRelease, join_lines(lines))), "The signature verification failed");
  }
}

TEST_F(MinisignTest, BindsTheSignedVersionToTheAnnouncedOne) {
  // `require` decides what happens when the comment names no version; it does not soften a
  // mismatch.
  struct Case {
    std::string trusted_comment;
    std::string announced;
    bool require;
    std::string error;  // empty: accepted
  };
  const std::string required =
      "The update signature does not specify the version it was signed for, which "
      "`requireSignedVersion` requires. Re-sign and re-publish this release, or disable "
      "`requireSignedVersion`.";
  // The expected message for a mismatch, with both versions as the comment and the announcement
  // give them.
  auto tampered = [](const std::string& signed_version, const std::string& announced) {
    return "The update was signed for version " + signed_version +
           " but the update endpoint announced version " + announced +
           ". The endpoint response may have been tampered with to force installing a different "
           "release.";
  };
  // A leading "v", even doubled, does not count. The first version field wins over a later one.
  // Pre-release and build parts do count: "1.0.4+7" is not "1.0.4". Text that is no version
  // number, such as "nightly", must match exactly, including case. An empty "version:" is a
  // mismatch, not a missing field. Fields are separated by tabs, so "release version:1.0.5" names
  // no version.
  const std::vector<Case> cases = {
      {"version:1.0.4", "1.0.4", false, ""},
      {"version:1.0.5", "1.0.4", false, tampered("1.0.5", "1.0.4")},
      {"version:v1.0.4", "1.0.4", false, ""},
      {"version:vv1.0.4", "1.0.4", true, ""},
      {"version:1.0.4", "v1.0.4", false, ""},
      {"timestamp:1\tfile:setup.exe\tversion:1.0.4", "1.0.4", true, ""},
      {"version:1.0.4\tversion:1.0.5", "1.0.4", false, ""},
      {"version:1.0.5\tversion:1.0.4", "1.0.4", false, tampered("1.0.5", "1.0.4")},
      {"version:1.0.4-rc.1", "1.0.4", false, tampered("1.0.4-rc.1", "1.0.4")},
      {"version:1.0.4+7", "1.0.4", false, tampered("1.0.4+7", "1.0.4")},
      {"version:1.0.4+7", "1.0.4+7", false, ""},
      {"version:", "1.0.4", false, tampered("", "1.0.4")},
      {"version:nightly", "nightly", false, ""},
      {"version:nightly", "Nightly", false, tampered("nightly", "Nightly")},
      {"version:1.0", "1.0.4", false, tampered("1.0", "1.0.4")},
      {"timestamp:1\tfile:setup.exe", "1.0.4", false, ""},
      {"timestamp:1\tfile:setup.exe", "1.0.4", true, required},
      {"release version:1.0.5", "1.0.4", true, required},
      {"", "1.0.4", true, required},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.trusted_comment + " / " + c.announced);
    // Called directly, so the table needs no signature for each row.
    EXPECT_EQ(error_of(check_signed_version(c.trusted_comment, c.announced, c.require)),
              c.error.empty() ? "<ok>" : c.error);
  }
  // The binding is part of the whole verification, after the signatures.
  EXPECT_EQ(error_of(verify(kRelease, sign(kRelease, "version:1.0.5"))),
            tampered("1.0.5", "1.0.4"));
  EXPECT_EQ(error_of(verify(kRelease, sign(kRelease, "version:v1.0.4"))), "<ok>");
  // The same comment without a version is refused here and accepted in the next check; only the
  // `require` flag differs.
  EXPECT_EQ(error_of(verify(kRelease, sign(kRelease, "timestamp:1"), "1.0.4", true)), required);
  EXPECT_EQ(error_of(verify(kRelease, sign(kRelease, "timestamp:1"), "1.0.4", false)), "<ok>");
}

// Covers two, one and no padding characters. "+/+/" uses the values 62 and 63: the bits 111110
// 111111 111110 111111 regroup to the bytes fb, ff, bf.
TEST(Base64Test, DecodesCanonicalText) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""}, {"YQ==", "a"}, {"YWI=", "ab"}, {"YWJj", "abc"}, {"+/+/", "\xfb\xff\xbf"}};
  for (const auto& [text, bytes] : cases) {
    const auto decoded = decode_base64(text);
    ASSERT_TRUE(decoded.ok()) << text;
    EXPECT_EQ(*decoded, bytes) << text;
  }
}

// Messages give the symbol as its decimal byte value and its offset from 0: the space in "YW Jj"
// is 32 at offset 2. Line breaks and the URL alphabet's "-" and "_" are refused too. In "YR==" the
// R has the value 17, binary 010001, whose last four bits belong to no byte and must be zero;
// "YQ==" would be the canonical form.
TEST(Base64Test, NamesTheFirstFault) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"!YWJj", "Invalid symbol 33, offset 0."},
      {"YW Jj", "Invalid symbol 32, offset 2."},
      {"YWJj\n", "Invalid symbol 10, offset 4."},
      {"YW=j", "Invalid symbol 61, offset 2."},
      {"YWJ-", "Invalid symbol 45, offset 3."},
      {"YWJ_", "Invalid symbol 95, offset 3."},
      {"YWJjZ", "Invalid input length."},
      {"YQ", "Invalid input length."},
      {"YQ=", "Invalid padding"},
      {"Y===", "Invalid padding"},
      {"====", "Invalid padding"},
      {"YR==", "Invalid last symbol 82, offset 1."},
      {"YWJ=", "Invalid last symbol 74, offset 2."},
  };
  for (const auto& [text, message] : cases) {
    const auto decoded = decode_base64(text);
    ASSERT_FALSE(decoded.ok()) << text;
    EXPECT_EQ(decoded.error(), message) << text;
  }
}

TEST_F(MinisignTest, PassesBase64FaultsOfKeyAndSignatureThrough) {
  const std::string signature = sign(kRelease, "version:1.0.4");
  // The first symbol outside the alphabet is the space behind "not", hence 32 at offset 3.
  EXPECT_EQ(error_of(verify(kRelease, signature, "1.0.4", false, "not base64!")),
            "Invalid symbol 32, offset 3.");
  const std::vector<std::uint8_t> bytes = to_bytes(kRelease);
  // Calls verify_release itself, since the helper would encode the text and so make it valid
  // Base64. Twelve good characters come before the "*", which is 42.
  const auto result = verify_release(bytes, {public_key(), "c2lnbmF0dXJl*", "1.0.4", false});
  EXPECT_EQ(error_of(result), "Invalid symbol 42, offset 12.");
}

TEST_F(MinisignTest, RefusesTextThatIsNotUtf8) {
  // The bytes 0xff and 0xfe never occur in UTF-8. The Base64 around them is correct, so decoding
  // succeeds and the fault appears only when the result is read as text.
  const std::string not_utf8 = base64("untrusted comment: \xff\xfe\n");
  const std::string signature = base64(sign(kRelease, "version:1.0.4"));
  const std::vector<std::uint8_t> bytes = to_bytes(kRelease);
  // The bad text stands once in the place of the key and once in that of the signature, with the
  // other one valid; the message must quote the value at fault.
  for (const bool in_key : {true, false}) {
    const auto result = in_key ? verify_release(bytes, {not_utf8, signature, "1.0.4", false})
                               : verify_release(bytes, {public_key(), not_utf8, "1.0.4", false});
    ASSERT_FALSE(result.ok());
    EXPECT_THAT(result.error(), HasSubstr(not_utf8));
    EXPECT_THAT(result.error(), HasSubstr("could not be decoded"));
    EXPECT_THAT(result.error(), HasSubstr("valid Base64"));
    EXPECT_THAT(result.error(), HasSubstr("`.sig` file"));
  }
}

TEST_F(MinisignTest, RefusesMalformedMinisignText) {
  const std::string key_text = read_file(*dir_ / "a.pub");
  const auto key_lines = lines_of(key_text);
  const std::string signature = sign(kRelease, "version:1.0.4");
  const auto sig_lines = lines_of(signature);

  // Cutting or adding four Base64 characters removes or adds exactly three bytes, so those lines
  // still decode and only their length is wrong. Any fault in the structure gives the same
  // message.
  const std::vector<std::string> bad_keys = {
      "",
      key_lines[1] + "\n",                                       // no comment line
      "comment\n" + key_lines[1] + "\n",                         // not an untrusted comment
      key_lines[0] + "\n" + key_lines[1].substr(4) + "\n",       // short key
      key_lines[0] + "\n" + key_lines[1] + "AAAA\n",             // long key
      key_lines[0] + "\n" + key_lines[1] + "\nextra line\n",     // trailing junk
      key_lines[0] + "\n" + key_lines[1].substr(0, 20) + "!!\n"  // not Base64 inside
  };
  for (const auto& text : bad_keys) {
    const auto parsed = parse_minisign_public_key(text);
    ASSERT_FALSE(parsed.ok()) << text;
    EXPECT_EQ(parsed.error(), "Invalid encoding in minisign data") << text;
  }
  // Windows line ends and a missing final newline are still the same file.
  EXPECT_TRUE(parse_minisign_public_key(key_lines[0] + "\r\n" + key_lines[1]).ok());

  // In order: the global signature missing, a wrong prefix on the trusted comment, a short
  // signature, a short global signature, and a first line that is no untrusted comment.
  const std::vector<std::string> bad_signatures = {
      join_lines({sig_lines[0], sig_lines[1], sig_lines[2]}),
      join_lines({sig_lines[0], sig_lines[1], "comment: " + sig_lines[2], sig_lines[3]}),
      join_lines({sig_lines[0], sig_lines[1].substr(4), sig_lines[2], sig_lines[3]}),
      join_lines({sig_lines[0], sig_lines[1], sig_lines[2], sig_lines[3].substr(4)}),
      join_lines({"signature", sig_lines[1], sig_lines[2], sig_lines[3]}),
  };
  for (const auto& text : bad_signatures) {
    const auto parsed = parse_minisign_signature(text);
    ASSERT_FALSE(parsed.ok()) << text;
    EXPECT_EQ(parsed.error(), "Invalid encoding in minisign data") << text;
  }
  // The whole verification passes the parser's message on unchanged, for the signature as for the
  // key.
  EXPECT_EQ(error_of(verify(kRelease, bad_signatures[0])), "Invalid encoding in minisign data");
  EXPECT_EQ(error_of(verify(kRelease, signature, "1.0.4", false, base64(bad_keys[1]))),
            "Invalid encoding in minisign data");
}

}  // namespace
}  // namespace ivz
