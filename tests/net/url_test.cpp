#include "net/url.h"

#include <gtest/gtest.h>

#include <span>
#include <string>

#include "tests/net/conformance_data.h"

namespace ivz::net {
namespace {

using nlohmann::json;

// Hosts where libidn2 is stricter than the UTS 46 processing the data expects.
// Each one makes us refuse a URL that a browser accepts, never the reverse;
// but for the one Windows entry, where the system's IDNA is transitional.
struct Skip {
  std::string_view input;
  std::string_view reason;
};
constexpr Skip kSkips[] = {
    {"ftp://%e2%98%83", "libidn2 applies IDNA2008's disallowed list (symbols such as U+2603)"},
    {"https://%e2%98%83", "libidn2 applies IDNA2008's disallowed list (symbols such as U+2603)"},
    {"file://xn--/p", "libidn2 refuses an empty punycode label"},
    {"https://xn--/", "libidn2 refuses an empty punycode label"},
    {"http://a.b.c.xn--pokxncvks", "libidn2 refuses an A-label that decodes to mapped code points"},
    {"http://a.b.c.XN--pokxncvks", "libidn2 refuses an A-label that decodes to mapped code points"},
    {"http://a.b.c.Xn--pokxncvks", "libidn2 refuses an A-label that decodes to mapped code points"},
    {"http://10.0.0.xn--pokxncvks",
     "libidn2 refuses an A-label that decodes to mapped code points"},
    {"http://10.0.0.XN--pokxncvks",
     "libidn2 refuses an A-label that decodes to mapped code points"},
    {"http://10.0.0.xN--pokxncvks",
     "libidn2 refuses an A-label that decodes to mapped code points"},
#ifdef _WIN32
    // The Windows build takes the system's IdnToAscii instead.
    {"https://faß.ExAmPlE/", "Wine's IdnToAscii maps the deviation character ß to ss"},
#endif
};

bool skipped(std::string_view input, std::span<const Skip> skips) {
  for (const Skip& skip : skips) {
    if (skip.input == input) return true;
  }
  return false;
}

struct Tally {
  int checked = 0;
  int skipped = 0;
};

// Every case of a file in the URL conformance format: failure, or every
// component. Only the `searchParams` field is not compared: we do not build
// the URLSearchParams object.
Tally check_every_case(const std::string& file, std::span<const Skip> skips) {
  json cases = testing::load_conformance(file);
  Tally tally;
  for (const json& c : cases) {
    if (!c.is_object()) continue;  // comment strings
    std::string input = c.at("input").get<std::string>();
    if (skipped(input, skips)) {
      ++tally.skipped;
      continue;
    }
    SCOPED_TRACE(file + " input: " + input + " base: " + c.at("base").dump());
    std::optional<Url> base;
    if (!c.at("base").is_null()) {
      base = parse_url(c.at("base").get<std::string>());
      EXPECT_TRUE(base.has_value()) << "the base did not parse";
      if (!base) continue;
    }
    std::optional<Url> url = parse_url(input, base ? &*base : nullptr);
    ++tally.checked;
    if (c.value("failure", false)) {
      EXPECT_FALSE(url.has_value()) << url->href();
      continue;
    }
    if (!url) {
      ADD_FAILURE() << "did not parse";
      continue;
    }
    EXPECT_EQ(url->href(), c.at("href"));
    if (c.contains("origin")) {
      EXPECT_EQ(url->origin(), c.at("origin"));
    }
    EXPECT_EQ(url->protocol(), c.at("protocol"));
    EXPECT_EQ(url->username(), c.at("username"));
    EXPECT_EQ(url->password(), c.at("password"));
    EXPECT_EQ(url->host(), c.at("host"));
    EXPECT_EQ(url->hostname(), c.at("hostname"));
    EXPECT_EQ(url->port(), c.at("port"));
    EXPECT_EQ(url->pathname(), c.at("pathname"));
    EXPECT_EQ(url->search(), c.at("search"));
    EXPECT_EQ(url->hash(), c.at("hash"));
    // The serialised form is a fixed point: parsing it again gives it back.
    auto again = parse_url(url->href());
    EXPECT_TRUE(again.has_value()) << "the href did not parse again";
    if (again) {
      EXPECT_EQ(again->href(), url->href());
    }
  }
  return tally;
}

// The upstream file, as pinned in tests/data/wpt/README.md: its case count
// is fixed, so a case added to it (rather than to the local file) fails here.
TEST(UrlConformance, EveryCase) {
  Tally tally = check_every_case("urltestdata.json", kSkips);
  EXPECT_EQ(tally.skipped, static_cast<int>(std::size(kSkips)));
  EXPECT_EQ(tally.checked + tally.skipped, 891);
}

// Our own cases (tests/data/wpt/urltestdata-local.json), run by the same
// loop; none is skipped, and the file holds as many as it needs.
TEST(UrlConformance, EveryLocalCase) {
  Tally tally = check_every_case("urltestdata-local.json", {});
  EXPECT_EQ(tally.skipped, 0);
  EXPECT_GT(tally.checked, 0) << "no case was read";
}

}  // namespace
}  // namespace ivz::net
