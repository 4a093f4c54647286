// The jar's limits: at most kMaxCookiesPerDomain per domain and kMaxCookies
// in all; over a limit, expired cookies go first, then the least recently
// used (set or sent). The same limits hold for what is loaded from the file.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "http/cookie_file.h"
#include "http/cookie_jar.h"

namespace ivz::http {
namespace {

using std::chrono::seconds;

const UtcTime kStart = *make_utc_time(2025, 6, 1, 12, 0, 0);

// The cases fill to the jar's own limits, so they follow a change of them:
// whole domains of kPerDomain, then kRest more, make a full jar.
constexpr int kPerDomain = static_cast<int>(kMaxCookiesPerDomain);
constexpr int kFullDomains = static_cast<int>(kMaxCookies / kMaxCookiesPerDomain);
constexpr int kRest = static_cast<int>(kMaxCookies % kMaxCookiesPerDomain);

std::string domain_name(int index) { return "d" + std::to_string(index) + ".example"; }
std::string url_of(const std::string& domain, std::string_view path = "/") {
  return "https://" + domain + std::string(path);
}
std::string name_of(int index) { return "c" + std::to_string(index); }

// Each cookie on its own path "/cN", so a request to that path sends it alone.
std::string set_cookie(int index, std::string_view attributes = "; Max-Age=3600") {
  return name_of(index) + "=v; Path=/" + name_of(index) + std::string(attributes);
}

// A jar on a clock the test moves, with the steps the cases take.
class JarUnderTest {
 public:
  void set(const std::string& domain, std::string value) {
    ASSERT_TRUE(jar_->store_response_cookies(url_of(domain), {std::move(value)}));
  }
  // `count` cookies c0… on `domain`, one response each.
  void fill(const std::string& domain, int count) {
    for (int i = 0; i < count; ++i) set(domain, set_cookie(i));
  }
  void send(const std::string& domain, int index) {
    ASSERT_EQ(jar_->cookie_header_for(url_of(domain, "/" + name_of(index))), name_of(index) + "=v");
  }
  void wait(seconds time) { now_ += time; }
  CookieJar& jar() { return *jar_; }

  // A save, an exit and a start: the jar is what the file gives back.
  void restart() {
    const auto text = serialize_cookie_file(jar_->persistent_cookies());
    ASSERT_TRUE(text);
    jar_ = std::make_unique<CookieJar>([this] { return now_; });
    ASSERT_TRUE(jar_->load([&](const CookieSink& take) { return read_cookie_file_text(*text, take); }));
  }

  // (domain, name) of every cookie a save would write.
  std::set<std::pair<std::string, std::string>> held() const {
    std::set<std::pair<std::string, std::string>> out;
    for (const Cookie& cookie : jar_->persistent_cookies()) {
      out.emplace(cookie.domain.value, cookie.raw.name);
    }
    return out;
  }
  std::size_t held_on(const std::string& domain) const {
    std::size_t count = 0;
    for (const auto& [cookie_domain, name] : held()) count += cookie_domain == domain;
    return count;
  }

 private:
  UtcTime now_ = kStart;
  std::unique_ptr<CookieJar> jar_ = std::make_unique<CookieJar>([this] { return now_; });
};

using Key = std::pair<std::string, std::string>;

struct EvictionCase {
  const char* what;
  std::function<void(JarUnderTest&)> before_overflow;
  std::vector<Key> gone;
  std::vector<Key> kept;
};

void check(JarUnderTest& test, const EvictionCase& c) {
  const auto held = test.held();
  for (const Key& key : c.gone) EXPECT_FALSE(held.contains(key)) << c.what << ": " << key.second;
  for (const Key& key : c.kept) EXPECT_TRUE(held.contains(key)) << c.what << ": " << key.second;
}

// The values themselves are the point here: a change of a limit is a
// decision, made in http/cookie_jar.h and here together.
TEST(CookieLimits, AreThoseOfBrowsers) {
  EXPECT_EQ(kMaxCookiesPerDomain, 180u);
  EXPECT_EQ(kMaxCookies, 3000u);
}

// A domain holds its limit of cookies (c0…c179 today) set in that order; after the case's
// step one more is set there, in the same process or after a restart, which
// must not change what goes.
TEST(CookieEvictionOrder, InOneDomainExpiredFirstThenLeastRecentlyUsed) {
  const std::string a = domain_name(0);
  const std::string b = domain_name(1);
  const std::vector<EvictionCase> cases = {
      {"the least recently set goes", [](JarUnderTest&) {}, {{a, "c0"}}, {{a, "c1"}}},
      {"a cookie sent is used: the next one goes",
       [&](JarUnderTest& t) { t.send(a, 0); },
       {{a, "c1"}},
       {{a, "c0"}, {a, "c2"}}},
      {"a cookie set again is used",
       [&](JarUnderTest& t) { t.set(a, set_cookie(0, "; Max-Age=7200")); },
       {{a, "c1"}},
       {{a, "c0"}, {a, "c2"}}},
      {"an expired cookie goes before the least recently used",
       [&](JarUnderTest& t) {
         t.set(a, set_cookie(90, "; Max-Age=10"));
         t.wait(seconds(20));
       },
       {{a, "c90"}},
       {{a, "c0"}, {a, "c1"}}},
      {"a request that sends nothing uses nothing",
       [&](JarUnderTest& t) { (void)t.jar().cookie_header_for(url_of(a, "/none")); },
       {{a, "c0"}},
       {{a, "c1"}}},
      {"cookies of another domain neither count nor save one here",
       [&](JarUnderTest& t) { t.fill(b, 10); },
       {{a, "c0"}},
       {{a, "c1"}, {b, "c0"}}},
  };
  for (const bool restart : {false, true}) {
    SCOPED_TRACE(restart ? "after a restart" : "in one process");
    for (const EvictionCase& c : cases) {
      JarUnderTest test;
      test.fill(a, kPerDomain);
      c.before_overflow(test);
      if (restart) test.restart();
      const std::size_t others = test.held().size() - test.held_on(a);
      test.set(a, set_cookie(kPerDomain));
      check(test, c);
      EXPECT_EQ(test.held_on(a), kMaxCookiesPerDomain) << c.what;
      EXPECT_EQ(test.held().size() - test.held_on(a), others) << c.what;
    }
  }
}

// The jar holds its limit: kPerDomain on each of kFullDomains domains (180 on
// d0…d15 today), then kRest (120) on the next; after the case's step one more
// is set on that last domain, in the same process or after a
// restart.
TEST(CookieEvictionOrder, InTheWholeJarExpiredFirstThenLeastRecentlyUsed) {
  const std::string first = domain_name(0);
  const std::string last = domain_name(kFullDomains);
  const std::vector<EvictionCase> cases = {
      {"the least recently set of the jar goes",
       [](JarUnderTest&) {},
       {{first, "c0"}},
       {{first, "c1"}, {last, "c0"}}},
      {"a cookie sent is used",
       [&](JarUnderTest& t) { t.send(first, 0); },
       {{first, "c1"}},
       {{first, "c0"}}},
      {"an expired cookie of any domain goes first",
       [&](JarUnderTest& t) {
         t.set(domain_name(7), set_cookie(3, "; Max-Age=10"));
         t.wait(seconds(20));
       },
       {{domain_name(7), "c3"}},
       {{first, "c0"}}},
  };
  for (const bool restart : {false, true}) {
    SCOPED_TRACE(restart ? "after a restart" : "in one process");
    for (const EvictionCase& c : cases) {
      JarUnderTest test;
      for (int d = 0; d < kFullDomains; ++d) test.fill(domain_name(d), kPerDomain);
      test.fill(last, kRest);
      ASSERT_EQ(test.jar().size(), kMaxCookies);
      c.before_overflow(test);
      if (restart) test.restart();
      test.set(last, set_cookie(kRest));
      check(test, c);
      EXPECT_EQ(test.jar().size(), kMaxCookies) << c.what;
    }
  }
}

TEST(CookieLimits, OneResponseWithFiveThousandCookiesKeepsItsLast180) {
  std::vector<std::string> values;
  for (int i = 0; i < 5000; ++i)
    values.push_back(name_of(i) + "=" + std::string(8, 'x') + "; Max-Age=3600");
  const std::string api = domain_name(0);
  JarUnderTest test;
  CookieJar& jar = test.jar();
  ASSERT_TRUE(jar.store_response_cookies(url_of(api), values));
  EXPECT_EQ(jar.size(), kMaxCookiesPerDomain);
  const std::string header = jar.cookie_header_for(url_of(api, "/any"));
  EXPECT_EQ(std::count(header.begin(), header.end(), '='), kPerDomain);
  EXPECT_LT(header.size(), kMaxCookiesPerDomain * 20);
  EXPECT_NE(header.find("c4999="), std::string::npos);
  EXPECT_NE(header.find(name_of(5000 - kPerDomain) + "="), std::string::npos);
  EXPECT_EQ(header.find(name_of(5000 - kPerDomain - 1) + "="), std::string::npos);
  // What a save writes is what the jar holds.
  EXPECT_EQ(jar.persistent_cookies().size(), kMaxCookiesPerDomain);
}

Cookie loaded_cookie(const std::string& domain, int index, std::string value = "v") {
  RawCookie raw{.name = name_of(index), .value = std::move(value)};
  return Cookie{raw, CookiePath{"/", false}, CookieDomain{CookieDomainKind::kHostOnly, domain},
                kStart + seconds(3600)};
}

TEST(CookieLimits, ALoadedFileKeepsItsLastCookiesPerDomainAndInAll) {
  // 400 on one domain, c0 repeated at the end: the file's last 180 stay,
  // the repeated c0 among them.
  std::vector<Cookie> file;
  for (int i = 0; i < 400; ++i) file.push_back(loaded_cookie(domain_name(0), i));
  file.push_back(loaded_cookie(domain_name(0), 0, "again"));
  JarUnderTest test;
  test.jar().add_loaded(std::move(file));
  EXPECT_EQ(test.jar().size(), kMaxCookiesPerDomain);
  const auto kept = test.held();
  EXPECT_TRUE(kept.contains({domain_name(0), "c0"}));
  EXPECT_TRUE(kept.contains({domain_name(0), name_of(400 - kPerDomain + 1)}));
  EXPECT_FALSE(kept.contains({domain_name(0), name_of(400 - kPerDomain)}));
  EXPECT_NE(test.jar().cookie_header_for(url_of(domain_name(0))).find("c0=again"),
            std::string::npos);
}

TEST(CookieLimits, ALoadedFileOverTheJarLimitKeepsItsLast3000) {
  // 31 domains of 100: the first domain's cookies are the oldest and go.
  std::vector<Cookie> file;
  for (int d = 0; d < 31; ++d) {
    for (int i = 0; i < 100; ++i) file.push_back(loaded_cookie(domain_name(d), i));
  }
  JarUnderTest test;
  test.jar().add_loaded(std::move(file));
  EXPECT_EQ(test.jar().size(), kMaxCookies);
  EXPECT_EQ(test.held_on(domain_name(0)), 0u);
  EXPECT_EQ(test.held_on(domain_name(1)), 100u);
  EXPECT_EQ(test.held_on(domain_name(30)), 100u);
}

}  // namespace
}  // namespace ivz::http
