/*
 * Checks the parsing, writing and ordering of semantic versions. Accepted texts are written back
 * and compared with the input, so parsing must lose nothing, while rejected ones cover missing or
 * extra parts, leading zeros and stray characters. The ordering test walks one ascending list and
 * compares neighbours in both directions.
 */
#include "base/semver.h"

#include <gtest/gtest.h>

namespace ivz {
namespace {

TEST(Semver, ParsesValidTextAndWritesItBackCanonically) {
  for (const char* text : {"1.0.3", "0.0.0", "10.20.30", "1.0.0-alpha", "1.0.0-alpha.1",
                           "1.0.0-0.3.7", "1.0.0-x.7.z.92", "1.0.0+20130313144700",
                           "1.0.0-beta+exp.sha.5114f85", "1.0.0+21AF26D3----117B344092BD",
                           "1.0.3+007"}) {
    const auto version = parse_semver(text);
    ASSERT_TRUE(version) << text;
    EXPECT_EQ(version->to_string(), text);
  }
}

TEST(Semver, RejectsTextOutsideTheSyntax) {
  for (const char* text : {"", "1", "1.0", "1.0.3.4", "01.0.3", "1.00.3", "1.0.03", "v1.0.3",
                           "1.0.3-", "1.0.3+", "1.0.3-01", "1.0.3-a..b", "1.0.3-a_b", " 1.0.3",
                           "1.0.3 ", "-1.0.3", "1.0.x", "99999999999999999999.0.0"}) {
    // The last text is a major number too large for 64 bits, which must be refused rather than
    // wrapped.
    EXPECT_FALSE(parse_semver(text)) << text;
  }
}

TEST(Semver, LenientParseDropsEveryLeadingV) {
  EXPECT_EQ(parse_semver_lenient("v1.0.4")->to_string(), "1.0.4");
  EXPECT_EQ(parse_semver_lenient("vvv1.0.4-rc.1")->to_string(), "1.0.4-rc.1");
  // Only the lower-case letter is dropped, and the rest must still be a full version: "v" leaves
  // nothing to parse.
  EXPECT_FALSE(parse_semver_lenient("V1.0.4"));
  EXPECT_FALSE(parse_semver_lenient("v"));
}

// Numeric identifiers compare as numbers, so beta.2 ranks below beta.11 and +2 below +10, and a
// number ranks below a word, as +10 below +a.
TEST(Semver, OrdersByPrecedenceThenBuildMetadata) {
  // Each entry ranks strictly below the next.
  const char* ascending[] = {"1.0.0-alpha",      "1.0.0-alpha.1", "1.0.0-alpha.beta",
                             "1.0.0-beta",       "1.0.0-beta.2",  "1.0.0-beta.11",
                             "1.0.0-rc.1",       "1.0.0",         "1.0.0+1",
                             "1.0.0+2",          "1.0.0+10",      "1.0.0+a",
                             "1.0.3",            "1.0.4-rc.1",    "1.0.4",
                             "1.1.0",            "2.0.0",         "18446744073709551615.0.0"};
  for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
    const auto lower = parse_semver(ascending[i]), higher = parse_semver(ascending[i + 1]);
    ASSERT_TRUE(lower && higher) << ascending[i] << " / " << ascending[i + 1];
    EXPECT_LT(*lower, *higher) << ascending[i] << " < " << ascending[i + 1];
    EXPECT_GT(*higher, *lower) << ascending[i + 1] << " > " << ascending[i];
  }
  EXPECT_EQ(*parse_semver("1.0.3+7"), *parse_semver("1.0.3+7"));
}

}  // namespace
}  // namespace ivz
