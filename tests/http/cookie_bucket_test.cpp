/*
 * Checks a bucket of cookies by inserting, erasing and expiring entries and then looking up what
 * is left. Cookies share one host and differ in name, path, value and expiry. Lookups go through a
 * helper that also marks the cookies it finds as used at 0, so a lookup changes the recency a
 * later check sees. Time is a fixed constant, which makes the expiry edges exact.
 */
#include "http/cookie_bucket.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace ivz::http {
namespace {

const UtcTime kNow = *make_utc_time(2025, 6, 1, 12, 0, 0);

Cookie cookie(std::string name, std::string value, std::string path,
              std::optional<UtcTime> expires = std::nullopt) {
  return Cookie{RawCookie{.name = std::move(name), .value = std::move(value)},
                CookiePath{std::move(path), true},
                CookieDomain{CookieDomainKind::kHostOnly, "h.example"}, expires};
}

// Copies each pair into a string of its own and sorts them, so the tests do not depend on the
// order of matches.
std::vector<std::string> pairs(CookieBucket& bucket, std::string_view path) {
  std::vector<CookieBucket::Match> matches;
  bucket.collect_matching(path, true, true, true, 0, matches);
  std::vector<std::string> out;
  for (const auto& match : matches) out.emplace_back(match.pair);
  std::sort(out.begin(), out.end());
  return out;
}

TEST(CookieBucket, KeepsPathsAndPairsRightThroughErasesAndCompaction) {
  CookieBucket bucket;
  for (int i = 0; i < 6; ++i) {
    // Each pair takes 23 characters ("n0=" and 20 letters), so erasing four of six leaves 92
    // unused against 46 used.
    bucket.insert(cookie("n" + std::to_string(i), std::string(20, 'a' + i), "/p"), i, i);
  }
  // Erasing most of them leaves more unused text than used: the text is compacted.
  for (const char* name : {"n0", "n2", "n3", "n5"}) {
    // Looked up afresh for every name, so no index is carried across an erase.
    const auto index = bucket.find(name, "/p");
    ASSERT_TRUE(index) << name;
    bucket.erase(*index);
  }
  EXPECT_EQ(bucket.size(), 2u);
  EXPECT_EQ(pairs(bucket, "/p/x"),
            (std::vector<std::string>{"n1=" + std::string(20, 'b'), "n4=" + std::string(20, 'e')}));
  EXPECT_FALSE(bucket.find("n0", "/p"));
  EXPECT_FALSE(bucket.find("n1", "/q"));
  EXPECT_FALSE(bucket.find("n", "/p"));  // a name is matched whole, not as a prefix
  ASSERT_TRUE(bucket.find("n4", "/p"));
  EXPECT_EQ(bucket.creation(*bucket.find("n4", "/p")), 4u);

  bucket.insert(cookie("n1", "other path", "/q"), 9, 9);
  EXPECT_EQ(pairs(bucket, "/q"), std::vector<std::string>{"n1=other path"});
}

TEST(CookieBucket, EvictsExpiredCookiesAndCopiesPersistentOnes) {
  CookieBucket bucket;
  bucket.insert(cookie("gone", "1", "/", kNow), 0, 0);
  bucket.insert(cookie("session", "2", "/"), 1, 1);
  bucket.insert(cookie("kept", "3", "/", kNow + std::chrono::seconds(1)), 2, 7);
  bucket.insert(cookie("gone_too", "4", "/", kNow - std::chrono::hours(1)), 3, 3);
  // An expiry equal to the current time already counts as expired: `gone` goes along with
  // `gone_too`, while `session`, having no expiry, stays.
  EXPECT_EQ(bucket.evict_expired(kNow), 2u);
  EXPECT_EQ(pairs(bucket, "/"), (std::vector<std::string>{"kept=3", "session=2"}));
  std::vector<std::pair<CookieBucket::Recency, const Cookie*>> persistent;
  bucket.collect_persistent(kNow, persistent);
  ASSERT_EQ(persistent.size(), 1u);
  // The lookup above used it (at 0); its creation stays.
  EXPECT_EQ(persistent[0].first, (CookieBucket::Recency{.last_used = 0, .creation = 2}));
  EXPECT_EQ(persistent[0].second->raw.name, "kept");
  EXPECT_EQ(bucket.evict_expired(kNow + std::chrono::seconds(1)), 1u);
  EXPECT_EQ(pairs(bucket, "/"), std::vector<std::string>{"session=2"});
}

}  // namespace
}  // namespace ivz::http
