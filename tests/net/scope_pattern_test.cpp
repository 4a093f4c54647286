#include "net/scope_pattern.h"

#include <gtest/gtest.h>

#include <string>

#include "net/url.h"

namespace ivz::net {
namespace {

constexpr std::string_view kScope = "https://api.preprod.erp.varnholt.be/*";
constexpr std::size_t kMiB = 1 << 20;

bool allowed(const UrlPattern& scope, std::string_view url) {
  auto parsed = parse_url(url);
  return parsed && scope.test(*parsed);
}

class ScopeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto compiled = scope_pattern_from_url_value(kScope);
    ASSERT_TRUE(compiled.ok()) << compiled.error();
    scope_.emplace(std::move(*compiled));
  }
  std::optional<UrlPattern> scope_;
};

TEST(ScopeNormalisation, FillsAbsentOrEmptyComponentsWithWildcards) {
  struct Case {
    std::string_view value, pathname, search, hash;
  };
  const Case cases[] = {
      {"https://h.example", "*", "*", "*"},
      {"https://h.example/", "*", "*", "*"},
      {"https://h.example/a", "/a", "*", "*"},
      {"https://h.example/a?", "/a", "*", "*"},
      {"https://h.example/a?q=1", "/a", "q=1", "*"},
      {"https://h.example/a?q=1#", "/a", "q=1", "*"},
      {"https://h.example/a?q=1#top", "/a", "q=1", "top"},
      {"https://h.example/*", "/*", "*", "*"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    auto pattern = scope_pattern_from_url_value(c.value);
    ASSERT_TRUE(pattern.ok()) << pattern.error();
    EXPECT_EQ(pattern->pathname(), c.pathname);
    EXPECT_EQ(pattern->search(), c.search);
    EXPECT_EQ(pattern->hash(), c.hash);
  }
}

TEST(ScopeNormalisation, BareOriginCoversEveryPathQueryAndFragment) {
  auto pattern = scope_pattern_from_url_value("https://h.example");
  ASSERT_TRUE(pattern.ok());
  EXPECT_TRUE(allowed(*pattern, "https://h.example/a/b?c=d#e"));
  EXPECT_TRUE(allowed(*pattern, "https://h.example"));
  EXPECT_FALSE(allowed(*pattern, "https://h.example:8443/"));
}

TEST(ScopeNormalisation, InvalidValuesNameTheTextAndTheReason) {
  for (std::string_view value : {"https://h.example/(", "/relative/*", "https://h.example/(?=x)",
                                 "https://h.example/:a/:a", "https://bad host/"}) {
    SCOPED_TRACE(value);
    auto pattern = scope_pattern_from_url_value(value);
    ASSERT_FALSE(pattern.ok());
    std::string prefix = "`" + std::string(value) + "` is not a valid URL pattern: ";
    EXPECT_EQ(pattern.error().substr(0, prefix.size()), prefix);
    EXPECT_GT(pattern.error().size(), prefix.size());
  }
}

TEST_F(ScopeTest, AcceptsTheApiHostWithAnyPathQueryAndFragment) {
  for (std::string_view url : {
           "https://api.preprod.erp.varnholt.be/v1/employees?page=2",
           "https://api.preprod.erp.varnholt.be", "https://api.preprod.erp.varnholt.be/",
           "https://api.preprod.erp.varnholt.be:443/x",
           "https://api.preprod.erp.varnholt.be:0443/x",  // still the default port
           "HTTPS://API.PREPROD.ERP.VARNHOLT.BE/x",
           "https://api.preprod.erp.varnholt.be/a/../b/%2e%2e/c#frag",
           "https://user:secret@api.preprod.erp.varnholt.be/",
           "https://\xEF\xBD\x81pi.preprod.erp.varnholt.be/",  // fullwidth "a" maps to "a"
       }) {
    EXPECT_TRUE(allowed(*scope_, url)) << url;
  }
}

// What is checked is what is sent: the normalised href names the API host.
TEST_F(ScopeTest, NormalisedHrefIsTheTextThatMatched) {
  struct Case {
    std::string_view input, href;
  };
  const Case cases[] = {
      {"HTTPS://API.PREPROD.ERP.VARNHOLT.BE:443/a/./b/../c",
       "https://api.preprod.erp.varnholt.be/a/c"},
      {"https://\xEF\xBD\x81pi.preprod.erp.varnholt.be", "https://api.preprod.erp.varnholt.be/"},
      {" https://api.preprod.erp.varnholt.be/a b\t", "https://api.preprod.erp.varnholt.be/a%20b"},
      {"https://api.preprod.erp.varnholt.be\\x\\y", "https://api.preprod.erp.varnholt.be/x/y"},
  };
  for (const Case& c : cases) {
    auto href = normalized_href(c.input);
    ASSERT_TRUE(href.has_value()) << c.input;
    EXPECT_EQ(*href, c.href);
    EXPECT_TRUE(allowed(*scope_, *href));
  }
  EXPECT_FALSE(normalized_href("/relative").has_value());
}

TEST_F(ScopeTest, RefusesOtherHostsPortsAndSchemesHoweverWritten) {
  for (std::string_view url : {
           // user-info tricks
           "https://api.preprod.erp.varnholt.be@evil.com/",
           "https://api.preprod.erp.varnholt.be:443@evil.com/",
           "https://api.preprod.erp.varnholt.be%40evil.com/",
           "https://evil.com\\@api.preprod.erp.varnholt.be/",
           "https://evil.com#@api.preprod.erp.varnholt.be/",
           "https://evil.com?@api.preprod.erp.varnholt.be/",
           "https://evil.com/@api.preprod.erp.varnholt.be/",
           // look-alike and suffix hosts
           "https://api.preprod.erp.varnholt.be.evil.com/",
           "https://api.preprod.erp.varnholt.be%2eevil.com/",
           "https://api.preprod.erp.varnholt.be%2fevil.com/",
           "https://api.preprod.erp.varnholt.be\xE3\x80\x82"
           "evil.com/",
           "https://\xD0\xB0pi.preprod.erp.varnholt.be/",  // Cyrillic "а"
           "https://api.preprod.erp.varnholt.be./",
           "https://api.preprod.erp.varnholt.be../",
           "https://xapi.preprod.erp.varnholt.be/",
           "https://preprod.erp.varnholt.be/",
           "https://api%2Epreprod.erp.varnholt.be.evil.com/",
           // other ports and schemes
           "https://api.preprod.erp.varnholt.be:8443/",
           "https://api.preprod.erp.varnholt.be:80/",
           "http://api.preprod.erp.varnholt.be/",
           "wss://api.preprod.erp.varnholt.be/",
           "ftp://api.preprod.erp.varnholt.be/",
           "file://api.preprod.erp.varnholt.be/",
           "blob:https://api.preprod.erp.varnholt.be/x",
           "https:api.preprod.erp.varnholt.be.evil.com",
           // addresses in every notation
           "https://127.0.0.1/",
           "https://0x7f.1/",
           "https://2130706433/",
           "https://0177.0.0.1/",
           "https://[::1]/",
           "https://[::ffff:127.0.0.1]/",
       }) {
    EXPECT_FALSE(allowed(*scope_, url)) << url;
  }
}

TEST_F(ScopeTest, OverlongInputsNeitherCrashNorWidenTheScope) {
  const std::string filler(kMiB, 'a');
  EXPECT_TRUE(allowed(*scope_, "https://api.preprod.erp.varnholt.be/" + filler));
  EXPECT_TRUE(allowed(*scope_, "https://api.preprod.erp.varnholt.be/?" + filler + "#" + filler));
  EXPECT_FALSE(allowed(*scope_, "https://" + filler + ".evil.com/"));
  EXPECT_FALSE(allowed(*scope_, "https://" + filler + "@evil.com/"));
  EXPECT_FALSE(allowed(*scope_, "https://api.preprod.erp.varnholt.be:" + std::string(kMiB, '4')));
  EXPECT_FALSE(allowed(*scope_, "https://" + std::string(kMiB, '.') + "/"));
  EXPECT_FALSE(allowed(*scope_, "https://[" + std::string(kMiB, ':') + "]/"));
  std::string dots;
  for (std::size_t i = 0; i < kMiB / 4; ++i) dots += "../";
  EXPECT_FALSE(allowed(*scope_, "https://evil.com/" + dots + "api.preprod.erp.varnholt.be/"));
  std::string encoded;
  for (std::size_t i = 0; i < kMiB / 3; ++i) encoded += "%ff";
  EXPECT_TRUE(allowed(*scope_, "https://api.preprod.erp.varnholt.be/" + encoded));
  EXPECT_FALSE(allowed(*scope_, "https://" + encoded + "/"));
}

// A pattern with groups of its own runs on the regex engine; a hostile
// expression and a long input must still finish in linear time.
TEST(ScopeRegex, NestedQuantifiersOnLongInputsFinish) {
  auto pattern = UrlPattern::compile("https://h.example/(a+)+b");
  ASSERT_TRUE(pattern.ok()) << pattern.error();
  auto url = parse_url("https://h.example/" + std::string(kMiB, 'a'));
  ASSERT_TRUE(url.has_value());
  EXPECT_FALSE(pattern->test(*url));
  auto matching = parse_url("https://h.example/" + std::string(kMiB, 'a') + "b");
  EXPECT_TRUE(pattern->test(*matching));
}

}  // namespace
}  // namespace ivz::net
