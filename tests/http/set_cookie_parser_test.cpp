/*
 * Checks the reading of a Set-Cookie value into a RawCookie and the writing of one back to text.
 * The first tests hand literal strings to parse_set_cookie and go from outright refusal, through
 * the split of name and value, to attributes and size limits. Later ones build a RawCookie by hand
 * and compare what to_set_cookie_string makes of it. The last joins both directions: a value is
 * parsed, written and parsed again, and the two cookies must be equal. The tests share no state.
 */
#include "http/set_cookie_parser.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace ivz::http {
namespace {

// One bad part refuses the whole value: the result is nullopt, not a cookie with that part cut
// out.
TEST(SetCookieParser, IgnoresStringsWithoutACookie) {
  const std::string_view cases[] = {
      "",
      "novalue",       // no "=" in the name-value pair
      "novalue; a=b",  // the "=" after the ";" belongs to an attribute
      "=value",        // empty name
      " \t=value",     // a name of white space only
      "a=b\x01",       // a control character in the value
      "a\x7F=b",       // or in the name
      "a=b\r\nX-Injected: 1",
      "a=\xff\xfe",  // not UTF-8
  };
  for (std::string_view input : cases) {
    // PrintToString escapes control bytes and broken UTF-8, which would garble the message if
    // streamed raw.
    EXPECT_EQ(parse_set_cookie(input), std::nullopt) << testing::PrintToString(std::string(input));
  }
}

// The split is at the first "=": "a=b=c" gives the name "a" and the value "b=c". Spaces and tabs
// go from both ends of name and value.
TEST(SetCookieParser, SplitsNameAndValue) {
  struct Case {
    std::string_view input;
    std::string_view name;
    std::string_view value;
  };
  const Case cases[] = {
      {"a=b", "a", "b"},
      {"a=", "a", ""},
      {"a=b=c", "a", "b=c"},
      {" \ta = b\t ", "a", "b"},
      {"a=\"quoted value\"", "a", "\"quoted value\""},  // quotes are part of the value
      {"a=b, c=d", "a", "b, c=d"},                      // a comma separates nothing
      {"a=in\tside", "a", "in\tside"},                  // HTAB inside is kept
      {"caf\xc3\xa9=cr\xc3\xa8me", "caf\xc3\xa9", "cr\xc3\xa8me"},
      {"a=b;", "a", "b"},
  };
  for (const Case& c : cases) {
    const auto cookie = parse_set_cookie(c.input);
    // The next lines dereference the optional, so an empty one has to end the test here.
    ASSERT_TRUE(cookie) << c.input;
    EXPECT_EQ(cookie->name, c.name) << c.input;
    EXPECT_EQ(cookie->value, c.value) << c.input;
  }
}

TEST(SetCookieParser, ReadsAttributesWithoutCaseAndLastValidOneWins) {
  // The Expires rows dereference this while the table is built, so the date must be one that
  // make_utc_time accepts.
  const auto expires = make_utc_time(2015, 10, 21, 7, 28, 0);
  struct Case {
    std::string_view input;
    RawCookie expected;
  };
  // Builds the expected cookie from a plain a=b plus what `set` changes. An empty lambda therefore
  // means that the attributes left no trace.
  auto cookie = [](auto set) {
    RawCookie raw{.name = "a", .value = "b"};
    set(raw);
    return raw;
  };
  const Case cases[] = {
      {"a=b; Max-Age=10; max-age=20", cookie([](RawCookie& c) { c.max_age = 20; })},
      {"a=b; Max-Age=10; Max-Age=abc", cookie([](RawCookie& c) { c.max_age = 10; })},
      {"a=b; Max-Age=+5", cookie([](RawCookie&) {})},
      {"a=b; Max-Age=-5", cookie([](RawCookie& c) { c.max_age = -5; })},
      {"a=b; Max-Age=-", cookie([](RawCookie&) {})},
      {"a=b; Max-Age=1.5", cookie([](RawCookie&) {})},
      {"a=b; Max-Age=", cookie([](RawCookie&) {})},
      {"a=b; Max-Age=99999999999999999999",
       cookie([](RawCookie& c) { c.max_age = std::numeric_limits<std::int64_t>::max(); })},
      {"a=b; PATH=/x; path=/y", cookie([](RawCookie& c) { c.path = "/y"; })},
      // A Path that does not start with "/" stands for the default path.
      {"a=b; Path=/x; Path=relative", cookie([](RawCookie&) {})},
      {"a=b; Path=/x; Path=", cookie([](RawCookie&) {})},
      {"a=b; Domain=.Example.COM", cookie([](RawCookie& c) { c.domain = ".Example.COM"; })},
      // An empty Domain is ignored, not a reset.
      {"a=b; Domain=example.com; Domain=", cookie([](RawCookie& c) { c.domain = "example.com"; })},
      {"a=b; secure=anything; HTTPONLY",
       cookie([](RawCookie& c) { c.secure = c.http_only = true; })},
      {"a=b ;  Secure  ;", cookie([](RawCookie& c) { c.secure = true; })},
      {"a=b; Expires=Wed, 21 Oct 2015 07:28:00 GMT",
       cookie([&](RawCookie& c) { c.expires = *expires; })},
      {"a=b; Expires=Wed, 21 Oct 2015 07:28:00 GMT; Expires=garbage",
       cookie([&](RawCookie& c) { c.expires = *expires; })},
      {"a=b; SameSite=lax", cookie([](RawCookie& c) { c.same_site = SameSite::kLax; })},
      {"a=b; SameSite=Strict; SameSite=bogus",
       cookie([](RawCookie& c) { c.same_site = SameSite::kStrict; })},
      {"a=b; samesite=NONE", cookie([](RawCookie& c) { c.same_site = SameSite::kNone; })},
      {"a=b; Partitioned", cookie([](RawCookie& c) { c.partitioned = true; })},
      {"a=b; Unknown=1; ;; =x; Version=1", cookie([](RawCookie&) {})},
      {"a=b; Secure-ish; HttpOnlyX", cookie([](RawCookie&) {})},
  };
  for (const Case& c : cases) {
    // Whole cookies are compared, so an attribute that touches a field it should not also fails
    // the row, as does nullopt.
    EXPECT_EQ(parse_set_cookie(c.input), c.expected) << c.input;
  }
}

TEST(SetCookieParser, SizeLimits) {
  const std::string name(96, 'n');
  // Name and value share one limit and the "=" is not counted: 96 bytes of name plus
  // kMaxNameValueBytes - 96 of value just fit, and one more "v" refuses the cookie.
  const std::string value_at_limit(kMaxNameValueBytes - name.size(), 'v');
  EXPECT_TRUE(parse_set_cookie(name + "=" + value_at_limit));
  EXPECT_FALSE(parse_set_cookie(name + "=" + value_at_limit + "v"));

  // The leading "/" makes this value one byte longer than the limit.
  const std::string long_path = "/" + std::string(kMaxAttributeValueBytes, 'p');
  const auto cookie = parse_set_cookie("a=b; Path=/short; Path=" + long_path);
  ASSERT_TRUE(cookie);
  EXPECT_EQ(cookie->path, "/short");  // the over-long attribute is dropped
}

TEST(RawCookie, WritesAttributesInTheFileOrder) {
  // Designated initializers must follow the order in which RawCookie declares its fields, so
  // moving a field there breaks this list.
  RawCookie cookie{.name = "sid",
                   .value = "a b",
                   .http_only = true,
                   .same_site = SameSite::kLax,
                   .partitioned = false,
                   .secure = true,
                   .path = "/v1",
                   .domain = ".Example.com",
                   .max_age = 3600,
                   .expires = make_utc_time(2015, 10, 21, 7, 28, 0)};
  EXPECT_EQ(to_set_cookie_string(cookie),
            "sid=a b; HttpOnly; SameSite=Lax; Secure; Path=/v1; Domain=.Example.com; "
            "Max-Age=3600; Expires=Wed, 21 Oct 2015 07:28:00 GMT");
  // The "=" is written even for an empty value, since the parser refuses text without one.
  EXPECT_EQ(to_set_cookie_string(RawCookie{.name = "a", .value = ""}), "a=");
}

// Partitioned and SameSite=None bring Secure into the text even where the `secure` field is false;
// with the field true it must not appear twice.
TEST(RawCookie, SecureIsWrittenOnceForPartitionedAndSameSiteNone) {
  struct Case {
    RawCookie cookie;
    std::string_view expected;
  };
  const Case cases[] = {
      {{.name = "a", .value = "b", .same_site = SameSite::kNone}, "a=b; SameSite=None; Secure"},
      {{.name = "a", .value = "b", .same_site = SameSite::kNone, .secure = true},
       "a=b; SameSite=None; Secure"},
      {{.name = "a", .value = "b", .partitioned = true}, "a=b; Partitioned; Secure"},
      {{.name = "a", .value = "b", .partitioned = true, .secure = true},
       "a=b; Partitioned; Secure"},
      {{.name = "a", .value = "b", .same_site = SameSite::kStrict}, "a=b; SameSite=Strict"},
  };
  for (const Case& c : cases) EXPECT_EQ(to_set_cookie_string(c.cookie), c.expected);
}

TEST(RawCookie, WrittenFormParsesBackToTheSameCookie) {
  // Cookies are compared, not texts, as the written form may differ in case and date format. A
  // SameSite=None input here would need Secure as well: the writer adds it, and the second parse
  // would then differ from the first.
  const std::string_view inputs[] = {
      "sid=abc; httponly; samesite=strict; secure; path=/a/b; domain=.x.example; max-age=-7; "
      "expires=Thu, 01 Jan 1970 00:00:00 GMT",
      "a=\"q\"; Max-Age=99999999999999999999; Expires=31 Dec 9999 23:59:59",
      "x=; Path=/",
  };
  for (std::string_view input : inputs) {
    const auto first = parse_set_cookie(input);
    ASSERT_TRUE(first) << input;
    EXPECT_EQ(parse_set_cookie(to_set_cookie_string(*first)), first) << input;
  }
}

}  // namespace
}  // namespace ivz::http
