/*
 * Exercises the cookie jar from response values in to request header out, along with the domain
 * and path rules it rests on. The rule functions are tested directly; the other cases store
 * through a URL, look up through another and compare the exact header, so order and spacing count
 * too. Each fixture test gets a fresh jar that reads its time from a member the test can advance,
 * which makes expiry exact without sleeping. The last cases load cookies in bulk and use one jar
 * from several threads.
 */
#include "http/cookie_jar.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "http/cookie_rules.h"

namespace ivz::http {
namespace {

using std::chrono::seconds;

// Expires dates in the cases are chosen around this noon: 12:02:00 on the same day is two minutes
// ahead, and 12:00:00 is already due.
const UtcTime kStart = *make_utc_time(2025, 6, 1, 12, 0, 0);

// A jar whose clock the test moves.
class CookieJarTest : public testing::Test {
 protected:
  // Sends one cookie value as a whole response. The result tells whether the jar changed: true for
  // a cookie stored, replaced or removed, false for one refused or for a removal that finds
  // nothing.
  bool set(std::string_view url, std::string value) {
    return jar_.store_response_cookies(url, {std::move(value)});
  }
  std::string get(std::string_view url) { return jar_.cookie_header_for(url); }

  UtcTime now_ = kStart;
  // The lambda reads now_ at each call, so advancing now_ moves the jar's clock. now_ is declared
  // first because members are initialized in declaration order, and the clock must have a value
  // before the jar can ask for it.
  CookieJar jar_{[this] { return now_; }};
};

TEST(CookieRules, DomainMatch) {
  EXPECT_TRUE(domain_matches("example.com", "example.com"));
  EXPECT_TRUE(domain_matches("www.example.com", "example.com"));
  EXPECT_TRUE(domain_matches("a.b.example.com", "example.com"));
  // The text ends in "example.com", but the character before it is "t" and not a dot, so a plain
  // suffix comparison would wrongly accept it.
  EXPECT_FALSE(domain_matches("notexample.com", "example.com"));
  EXPECT_FALSE(domain_matches("example.com", "www.example.com"));
  EXPECT_TRUE(domain_matches("10.0.0.1", "10.0.0.1"));
  EXPECT_FALSE(domain_matches("10.0.0.1", "0.0.1"));  // no suffix match for IP addresses
}

TEST(CookieRules, DefaultPathAndPathMatch) {
  // The default path is everything before the last slash, or "/" when that leaves nothing.
  // "/docs/page" gives "/docs", "/a/b/" gives "/a/b", and "/page" has its only slash at the start,
  // so it gives "/".
  EXPECT_EQ(default_path(""), "/");
  EXPECT_EQ(default_path("x"), "/");
  EXPECT_EQ(default_path("/"), "/");
  EXPECT_EQ(default_path("/page"), "/");
  EXPECT_EQ(default_path("/docs/page"), "/docs");
  EXPECT_EQ(default_path("/a/b/"), "/a/b");

  struct Case {
    std::string_view request_path;
    std::string_view cookie_path;
    bool matches;
  };
  // A match needs equal paths, or a cookie path that is a prefix ending at a slash boundary.
  // "/docsx" continues with "x" and fails; "/docs" is shorter than "/docs/" and fails as well.
  // Case matters, unlike in host names.
  const Case cases[] = {
      {"/docs", "/docs", true},    {"/docs/", "/docs", true},  {"/docs/x", "/docs", true},
      {"/docsx", "/docs", false},  {"/doc", "/docs", false},   {"/", "/docs", false},
      {"/docs/x", "/docs/", true}, {"/docs", "/docs/", false}, {"/anything", "/", true},
      {"/DOCS", "/docs", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(path_matches(c.request_path, c.cookie_path), c.matches)
        << c.request_path << " vs " << c.cookie_path;
  }
}

TEST_F(CookieJarTest, HostOnlyCookiesGoToTheExactHostOnly) {
  ASSERT_TRUE(set("https://www.example.com/", "a=1"));
  // An empty Domain attribute is ignored, and "." leaves an empty domain:
  // both are host-only cookies too.
  ASSERT_TRUE(set("https://www.example.com/", "b=2; Domain="));
  ASSERT_TRUE(set("https://www.example.com/", "c=3; Domain=."));
  EXPECT_EQ(get("https://www.example.com/"), "a=1; b=2; c=3");
  EXPECT_EQ(get("https://WWW.Example.com:8443/x"), "a=1; b=2; c=3");  // the port is no part of it
  EXPECT_EQ(get("https://sub.www.example.com/"), "");
  EXPECT_EQ(get("https://example.com/"), "");
}

TEST_F(CookieJarTest, DomainCookiesGoToTheDomainAndItsSubdomains) {
  ASSERT_TRUE(set("https://www.example.com/", "a=1; Domain=example.com"));
  ASSERT_TRUE(set("https://www.example.com/", "b=2; Domain=.EXAMPLE.com"));  // dot and case ignored
  for (std::string_view url :
       {"https://example.com/", "https://www.example.com/", "https://a.b.c.example.com/"}) {
    EXPECT_EQ(get(url), "a=1; b=2") << url;
  }
  EXPECT_EQ(get("https://notexample.com/"), "");
  // The cookie's domain stands at the front of this host, not at its end, so it is no parent
  // domain.
  EXPECT_EQ(get("https://example.com.evil/"), "");
}

TEST_F(CookieJarTest, DomainThatTheHostDoesNotMatchIsIgnored) {
  const std::string_view values[] = {
      "a=1; Domain=other.org",            // another site
      "a=1; Domain=ample.com",            // not at a label boundary
      "a=1; Domain=sub.www.example.com",  // a subdomain of the host
      "a=1; Domain=..example.com",        // only one leading dot goes
      "a=1; Domain=example.com.",
  };
  for (std::string_view value : values) {
    EXPECT_FALSE(set("https://www.example.com/", std::string(value))) << value;
  }
  EXPECT_EQ(jar_.size(), 0u);
}

TEST_F(CookieJarTest, CookiesOfAnIpAddressAreHostOnly) {
  ASSERT_TRUE(set("http://192.168.0.10/", "a=1"));
  // A Domain equal to the address itself is accepted, whereas the partial ones below are refused,
  // since parts of an address form no hierarchy.
  ASSERT_TRUE(set("http://192.168.0.10/", "b=2; Domain=192.168.0.10"));
  EXPECT_FALSE(set("http://192.168.0.10/", "c=3; Domain=168.0.10"));
  EXPECT_FALSE(set("http://192.168.0.10/", "c=3; Domain=0.10"));
  EXPECT_EQ(get("http://192.168.0.10/"), "a=1; b=2");
  ASSERT_TRUE(set("http://[::1]:8080/", "v6=1; Max-Age=60"));
  EXPECT_EQ(get("http://[::1]/"), "v6=1");
}

TEST_F(CookieJarTest, DefaultPathComesFromTheRequestUrl) {
  // The slashes in the query must not count. The path is /docs/page and the default /docs; cutting
  // at the last slash of the whole URL would give a longer path, and the lookups below would miss.
  ASSERT_TRUE(set("https://h.example/docs/page?q=/x/y", "a=1"));
  EXPECT_EQ(get("https://h.example/docs"), "a=1");
  EXPECT_EQ(get("https://h.example/docs/other"), "a=1");
  EXPECT_EQ(get("https://h.example/docsx"), "");
  EXPECT_EQ(get("https://h.example/"), "");
  // A Path that does not start with a slash is disregarded, so the cookie gets the default /docs
  // and not the text "relative".
  ASSERT_TRUE(set("https://h.example/docs/page", "b=2; Path=relative"));
  EXPECT_EQ(get("https://h.example/docs/x"), "a=1; b=2");
  ASSERT_TRUE(set("https://h.example/docs/page", "c=3; Path=/"));
  EXPECT_EQ(get("https://h.example/"), "c=3");
}

TEST_F(CookieJarTest, SecureCookiesGoOverHttpsOnly) {
  ASSERT_TRUE(set("https://h.example/", "s=1; Secure"));
  ASSERT_TRUE(set("https://h.example/", "p=2"));
  EXPECT_EQ(get("http://h.example/"), "p=2");
  EXPECT_EQ(get("https://h.example/"), "s=1; p=2");
  // For Secure cookies only https counts here: a wss request gets the plain cookie alone.
  EXPECT_EQ(get("wss://h.example/"), "p=2");
}

TEST_F(CookieJarTest, InsecureOriginsLeaveSecureCookiesAlone) {
  EXPECT_FALSE(set("http://h.example/", "s=1; Secure"));
  ASSERT_TRUE(set("https://h.example/", "s=1; Secure; HttpOnly; Path=/api"));
  ASSERT_TRUE(set("https://www.h.example/", "d=1; Secure; Domain=h.example"));
  struct Case {
    const char* url;
    const char* value;
    bool stored;
  };
  // The rows run in order against one jar, and accepted cookies stay. A refusal takes the same
  // name, a domain equal to, above or below the Secure cookie's, and a path that its path covers;
  // differing in one of these is enough to be stored.
  const Case cases[] = {
      {"http://h.example/api", "s=evil; Path=/api", false},             // replace
      {"http://h.example/api", "s=evil; Max-Age=0; Path=/api", false},  // delete
      {"http://h.example/api/x", "s=evil; Path=/api/x", false},         // shadow under its path
      {"http://h.example/", "s=evil; Path=/api/", false},            // "/api/" path-matches "/api"
      {"http://a.h.example/", "d=evil; Domain=a.h.example", false},  // a subdomain of its domain
      {"http://h.example/", "d=evil", false},                        // its domain, host-only
      {"http://h.example/", "s=ok; Path=/other", true},              // another path
      {"http://h.example/", "s=ok; Path=/apix", true},               // not under "/api"
      {"http://other.example/", "d=ok", true},                       // another domain
      {"http://h.example/api", "t=ok; Path=/api", true},             // another name
  };
  for (const Case& c : cases) EXPECT_EQ(set(c.url, c.value), c.stored) << c.url << " " << c.value;
  // s and t have path "/api" and so precede d on "/". The s=ok cookies do not appear because
  // "/other" and "/apix" do not match, and the accepted d=ok belongs to other.example.
  EXPECT_EQ(get("https://h.example/api"), "s=1; t=ok; d=1");
  // From https the same cookies may be replaced.
  ASSERT_TRUE(set("https://h.example/api", "s=2; Secure; Path=/api"));
  EXPECT_EQ(get("https://h.example/api"), "s=2; t=ok; d=1");
}

TEST_F(CookieJarTest, HttpOnlyCookiesOnlyFromAndToHttpUrls) {
  EXPECT_FALSE(set("ws://h.example/", "a=1; HttpOnly"));
  ASSERT_TRUE(set("ws://h.example/", "b=2"));
  ASSERT_TRUE(set("http://h.example/", "c=3; HttpOnly"));
  EXPECT_EQ(get("http://h.example/"), "b=2; c=3");
  // The HttpOnly cookie is withheld from the ws request, while the plain one that came in over ws
  // goes to both schemes.
  EXPECT_EQ(get("ws://h.example/"), "b=2");
  // Nor may a non-HTTP source replace an HttpOnly cookie.
  EXPECT_FALSE(set("ws://h.example/", "c=4"));
  EXPECT_EQ(get("https://h.example/"), "b=2; c=3");
}

TEST_F(CookieJarTest, MaxAgeZeroOrNegativeAndPastExpiresRemoveTheTwin) {
  const std::string_view removers[] = {
      "a=gone; Max-Age=0",
      "a=gone; Max-Age=-1",
      "a=gone; Expires=Thu, 01 Jan 1970 00:00:00 GMT",
      "a=gone; Expires=Sun, 01 Jun 2025 12:00:00 GMT",             // not later than now
      "a=gone; Max-Age=0; Expires=Wed, 01 Jan 2031 00:00:00 GMT",  // Max-Age wins
  };
  for (std::string_view remover : removers) {
    // Each remover needs a fresh cookie, because the round before has deleted it. The size check
    // afterwards shows that the entry is really gone and not just held back from the header.
    ASSERT_TRUE(set("https://h.example/", "a=1; Max-Age=600"));
    EXPECT_TRUE(set("https://h.example/", std::string(remover))) << remover;
    EXPECT_EQ(get("https://h.example/"), "") << remover;
    EXPECT_EQ(jar_.size(), 0u) << remover;
  }
  // Without a twin an expired cookie changes nothing; nor does a twin with
  // another path or domain go.
  EXPECT_FALSE(set("https://h.example/", "a=1; Max-Age=0"));
  ASSERT_TRUE(set("https://h.example/", "a=1; Path=/p"));
  EXPECT_FALSE(set("https://h.example/", "a=1; Max-Age=0"));
  EXPECT_EQ(get("https://h.example/p"), "a=1");
}

TEST_F(CookieJarTest, MaxAgeWinsOverExpiresAndCookiesExpireWithTheClock) {
  ASSERT_TRUE(set("https://h.example/", "a=1; Expires=Thu, 01 Jan 1970 00:00:00 GMT; Max-Age=60"));
  ASSERT_TRUE(set("https://h.example/", "b=2; Expires=Sun, 01 Jun 2025 12:02:00 GMT"));
  ASSERT_TRUE(set("https://h.example/", "c=3"));
  EXPECT_EQ(get("https://h.example/"), "a=1; b=2; c=3");
  now_ += seconds(60);
  // The clock now stands exactly at the expiry of "a", which is no longer sent: a cookie lives up
  // to its expiry time but not at it. "b" meets the same boundary one minute later.
  EXPECT_EQ(get("https://h.example/"), "b=2; c=3");
  now_ += seconds(60);
  EXPECT_EQ(get("https://h.example/"), "c=3");  // a session cookie lasts till exit
  EXPECT_EQ(jar_.size(), 1u);                   // the expired ones are evicted
}

TEST_F(CookieJarTest, LongerPathsFirstThenEarlierCreation) {
  ASSERT_TRUE(set("https://h.example/", "first=1"));
  ASSERT_TRUE(set("https://h.example/", "deep=2; Path=/a/b"));
  ASSERT_TRUE(set("https://h.example/", "second=3"));
  ASSERT_TRUE(set("https://h.example/", "mid=4; Path=/a"));
  // Replacing keeps the creation time, so "first" stays ahead of "second".
  ASSERT_TRUE(set("https://h.example/", "first=5"));
  // Path lengths decide first: "/a/b", then "/a", then the two on "/". The clock never moves in
  // this test, so the order of "first" and "second" cannot come from clock time alone and has to
  // follow the order of storing.
  EXPECT_EQ(get("https://h.example/a/b/c"), "deep=2; mid=4; first=5; second=3");
}

TEST_F(CookieJarTest, SameNameWithOtherPathOrDomainIsAnotherCookie) {
  ASSERT_TRUE(set("https://www.h.example/x/y", "n=host"));
  ASSERT_TRUE(set("https://www.h.example/x/y", "n=root; Path=/"));
  ASSERT_TRUE(set("https://www.h.example/x/y", "n=domain; Domain=h.example"));
  EXPECT_EQ(jar_.size(), 3u);
  EXPECT_EQ(get("https://www.h.example/x/z"), "n=host; n=domain; n=root");
  // A domain cookie replaces the host-only cookie of the same domain string.
  ASSERT_TRUE(set("https://www.h.example/", "n=both; Domain=www.h.example; Path=/"));
  EXPECT_EQ(jar_.size(), 3u);
  // The replacement took the place of n=root, so the count stays at 3, and as a domain cookie it
  // now reaches subdomains. The request path "/" keeps n=domain out, since that one is bound to
  // /x.
  EXPECT_EQ(get("https://sub.www.h.example/"), "n=both");
}

TEST_F(CookieJarTest, SkipsValuesThatAreNotCookiesAndUrlsWithoutHost) {
  // One stored cookie is enough for true; the values beside it are skipped without spoiling the
  // rest of the response.
  EXPECT_TRUE(
      jar_.store_response_cookies("https://h.example/", {"bad", "x=\xff", "good=1", "=nameless"}));
  EXPECT_EQ(get("https://h.example/"), "good=1");
  EXPECT_FALSE(set("not a url", "a=1"));
  // A file URL with three slashes parses but has an empty host, so there is no domain to bind a
  // cookie to.
  EXPECT_FALSE(set("file:///tmp/x", "a=1"));
  EXPECT_EQ(get("not a url"), "");
}

TEST_F(CookieJarTest, LoadedCookiesLaterReplacesEarlierAndExpiredAreDropped) {
  auto cookie = [](std::string name, std::string value, std::optional<UtcTime> expires) {
    return Cookie{RawCookie{.name = std::move(name), .value = std::move(value)},
                  CookiePath{"/", true}, CookieDomain{CookieDomainKind::kHostOnly, "h.example"},
                  expires};
  };
  // Five entries leave three cookies: the second "a" replaces the first, and "b" expired a day
  // ago. "n" has the domain kind kNotPresent, so it is kept and counted but matches no request.
  jar_.add_loaded({
      cookie("a", "old", kStart + seconds(60)),
      cookie("b", "yesterday", kStart - std::chrono::hours(24)),
      cookie("s", "session", std::nullopt),
      cookie("a", "new", kStart + seconds(60)),
      Cookie{RawCookie{.name = "n", .value = "never"}, CookiePath{"/", true},
             CookieDomain{CookieDomainKind::kNotPresent, ""}, kStart + seconds(60)},
  });
  EXPECT_EQ(get("https://h.example/"), "a=new; s=session");
  EXPECT_EQ(jar_.size(), 3u);
  // What a save writes: persistent and unexpired, the least recently used
  // first: "n" was loaded last, but "a" has been sent since.
  const auto persistent = jar_.persistent_cookies();
  // The session cookie "s" is still in the jar but has no expiry time, so it is not part of what
  // gets saved.
  ASSERT_EQ(persistent.size(), 2u);
  EXPECT_EQ(persistent[0].raw.name, "n");
  EXPECT_EQ(persistent[1].raw.value, "new");
}

TEST_F(CookieJarTest, StoresAndLookupsFromManyThreadsAllLand) {
  // Two hosts per thread, each kept under the per-domain limit.
  constexpr int kThreads = 4;
  // Cookies alternate between two hosts, which gives 150 per host and 1,200 in all. Raising this
  // number or kThreads can run into the jar's limits, and eviction would then break the exact
  // counts below.
  constexpr int kCookiesEach = 300;
  const auto host_url = [](int thread, int cookie) {
    return "https://h" + std::to_string(cookie % 2) + ".t" + std::to_string(thread) + ".example/";
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop changes it while threads run. host_url may be
    // captured by reference since the threads are joined before it goes out of scope.
    threads.emplace_back([this, t, &host_url] {
      for (int i = 0; i < kCookiesEach; ++i) {
        const std::string name = "t" + std::to_string(t) + "_" + std::to_string(i);
        jar_.store_response_cookies(host_url(t, i), {name + "=1; Max-Age=60"});
        (void)jar_.cookie_header_for(host_url(t, i));
        // Rounds 0, 50 and so on up to 250 also take a snapshot, so that copying the whole jar
        // overlaps with stores and lookups on other threads.
        if (i % 50 == 0) (void)jar_.persistent_cookies();
      }
    });
  }
  for (auto& thread : threads) thread.join();
  // The names are unique across threads and nothing expires, so a lost store would show as a total
  // below 1,200. The joins above must come first, or stores could still be under way.
  EXPECT_EQ(jar_.size(), static_cast<std::size_t>(kThreads * kCookiesEach));
  for (int t = 0; t < kThreads; ++t) {
    for (int h = 0; h < 2; ++h) {
      const std::string header = get(host_url(t, h));
      // Each pair has exactly one "=", since neither the names nor the value "1" contain it, so
      // counting them counts cookies: 150 per host.
      EXPECT_EQ(std::count(header.begin(), header.end(), '='), kCookiesEach / 2) << host_url(t, h);
    }
  }
}

}  // namespace
}  // namespace ivz::http
