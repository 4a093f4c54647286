/*
 * Checks that persistent cookies survive a trip through their JSON file form and that malformed
 * input is refused with a precise reason. Cookies come either from a jar on a fixed clock, fed
 * with response values, or from hand-built structs that reach states a response would not easily
 * give. They go through the serializer, whose text is compared byte for byte or handed back to the
 * parser. The serializer reports failure as an empty optional, while the parser's result carries
 * an error text that the tests match exactly, so rewording a message breaks them.
 */
#include "http/cookie_file.h"

#include <gtest/gtest.h>

#include <string>

#include "http/cookie_jar.h"

namespace ivz::http {
namespace {

// Expiry times in the expected texts are counted from this instant: Max-Age=3600 gives 13:00:00 on
// the same day. The optional is dereferenced unchecked during static initialization, so the fields
// must form a valid date.
const UtcTime kNow = *make_utc_time(2025, 6, 1, 12, 0, 0);

TEST(CookieFile, WritesTheExactBytes) {
  CookieJar jar([] { return kNow; });
  ASSERT_TRUE(jar.store_response_cookies(
      "https://api.example.com/v1/login",
      {"sid=abc; Max-Age=3600; Path=/; Secure; HttpOnly; SameSite=Lax",
       "pref=dark; Domain=.Example.com; Expires=Tue, 01 Jul 2025 00:00:00 GMT; SameSite=None",
       "session=1"}));
  // The third cookie, session=1, has neither Max-Age nor Expires, so persistent_cookies leaves it
  // out and only two entries are written.
  const auto text = serialize_cookie_file(jar.persistent_cookies());
  ASSERT_TRUE(text);
  // The raw text is rebuilt in a fixed attribute order, not copied: Path came before Secure in the
  // input and follows it here. SameSite=None gains a Secure that the response did not send. The
  // raw Domain keeps its dot and capitals while the matched domain becomes "example.com". The flag
  // beside the path is true for an explicit Path and false for "/v1", the default taken from
  // /v1/login.
  EXPECT_EQ(*text,
            R"([{"raw_cookie":"sid=abc; HttpOnly; SameSite=Lax; Secure; Path=/; Max-Age=3600",)"
            R"("path":["/",true],"domain":{"HostOnly":"api.example.com"},)"
            R"("expires":{"AtUtc":"2025-06-01T13:00:00Z"}},)"
            R"({"raw_cookie":"pref=dark; SameSite=None; Secure; Domain=.Example.com; )"
            R"(Expires=Tue, 01 Jul 2025 00:00:00 GMT","path":["/v1",false],)"
            R"("domain":{"Suffix":"example.com"},"expires":{"AtUtc":"2025-07-01T00:00:00Z"}}])");
}

TEST(CookieFile, WritesEveryDomainKindAndSessionEnd) {
  // The value holds a quote, a backslash and a two-byte UTF-8 character. The first two must be
  // escaped in JSON, while the character's bytes are expected to pass through unchanged.
  const RawCookie raw{.name = "n", .value = "v\"\\\xc3\xa9"};
  const std::vector<Cookie> cookies = {
      {raw, {"/", true}, {CookieDomainKind::kNotPresent, ""}, std::nullopt},
      {raw, {"/p", false}, {CookieDomainKind::kEmpty, ""}, kNow},
  };
  const auto text = serialize_cookie_file(cookies);
  ASSERT_TRUE(text);
  EXPECT_EQ(*text,
            "[{\"raw_cookie\":\"n=v\\\"\\\\\xc3\xa9\",\"path\":[\"/\",true],"
            "\"domain\":\"NotPresent\",\"expires\":\"SessionEnd\"},"
            "{\"raw_cookie\":\"n=v\\\"\\\\\xc3\xa9\",\"path\":[\"/p\",false],"
            "\"domain\":\"Empty\",\"expires\":{\"AtUtc\":\"2025-06-01T12:00:00Z\"}}]");
  const auto read_back = parse_cookie_file(*text);
  ASSERT_TRUE(read_back.ok()) << read_back.error();
  EXPECT_EQ(*read_back, cookies);
  EXPECT_EQ(serialize_cookie_file({}), "[]");
}

TEST(CookieFile, TextThatIsNotUtf8CannotBeWritten) {
  // The byte 0xFF cannot occur in UTF-8. One such value makes the whole write fail; the cookie is
  // neither dropped nor altered.
  const std::vector<Cookie> cookies = {{RawCookie{.name = "n", .value = "\xff"},
                                        {"/", true},
                                        {CookieDomainKind::kHostOnly, "h"},
                                        kNow}};
  EXPECT_EQ(serialize_cookie_file(cookies), std::nullopt);
}

TEST(CookieFile, AFileLargerThanTheReaderTakesIsNotWritten) {
  const std::vector<Cookie> cookies = {{RawCookie{.name = "n", .value = "v"},
                                        {"/", true},
                                        {CookieDomainKind::kHostOnly, "h"},
                                        kNow}};
  const auto text = serialize_cookie_file(cookies);
  ASSERT_TRUE(text);
  // The size limit is inclusive: a text of exactly the limit is written, and one byte less room
  // yields nothing instead of a shortened file.
  EXPECT_EQ(serialize_cookie_file(cookies, text->size()), text);
  EXPECT_EQ(serialize_cookie_file(cookies, text->size() - 1), std::nullopt);
}

TEST(CookieFile, ReadsWhatItWrites) {
  CookieJar jar([] { return kNow; });
  ASSERT_TRUE(jar.store_response_cookies(
      "https://h.example/a/b",
      {"a=1; Max-Age=60; Partitioned", "b=2; Domain=h.example; Path=/x; Max-Age=999999999999",
       "c=\"q\"; Expires=Wed, 01 Jan 2031 00:00:00 GMT; HttpOnly"}));
  const auto cookies = jar.persistent_cookies();
  const auto text = serialize_cookie_file(cookies);
  ASSERT_TRUE(text);
  const auto read = parse_cookie_file(*text);
  ASSERT_TRUE(read);
  ASSERT_EQ(read->size(), 3u);
  // Entries 1 and 2 must come back equal in each field. Entry 0 is left out of this comparison
  // because its secure flag changes on the way.
  EXPECT_EQ((*read)[1], cookies[1]);
  EXPECT_EQ((*read)[2], cookies[2]);
  // Partitioned is written with Secure, so it reads back as Secure.
  EXPECT_TRUE((*read)[0].raw.secure);
  EXPECT_EQ((*read)[1].expires, kLatestUtcTime);  // clamped to a four-digit year
  // Writing the cookies that were read gives the same text again, so repeated saves and loads do
  // not drift, even for the entry whose flag changed.
  EXPECT_EQ(serialize_cookie_file(*read), text);
}

TEST(CookieFile, AcceptsOtherKeyOrderWhiteSpaceAndSessionEnd) {
  // The unknown key "extra" is ignored, not refused, so an entry with additional fields still
  // loads.
  const auto read = parse_cookie_file(
      " [ {\"expires\": \"SessionEnd\", \"domain\": {\"Suffix\": \"h.example\"},\n"
      "    \"path\": [\"/\", false], \"raw_cookie\": \"a=1\", \"extra\": 1} ]\n");
  ASSERT_TRUE(read);
  ASSERT_EQ(read->size(), 1u);
  EXPECT_EQ((*read)[0].expires, std::nullopt);
  EXPECT_EQ((*read)[0].domain, (CookieDomain{CookieDomainKind::kSuffix, "h.example"}));
}

TEST(CookieFile, RefusesAnythingElse) {
  const std::string good_cookie =
      R"({"raw_cookie":"a=1","path":["/",true],"domain":{"HostOnly":"h"},)"
      R"("expires":{"AtUtc":"2030-01-01T00:00:00Z"}})";
  // Builds a one-entry file with the first occurrence of `from` replaced. `from` must occur in
  // good_cookie exactly as spelled: otherwise find returns npos and replace throws
  // std::out_of_range.
  auto with = [&](std::string_view from, std::string_view to) {
    std::string text = "[" + good_cookie + "]";
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  // The unedited entry has to parse first; otherwise the refusals below could come from the
  // template instead of the edit.
  ASSERT_TRUE(parse_cookie_file("[" + good_cookie + "]"));
  const std::string not_a_cookie = "entry 1 is not a cookie";
  // Entry numbers in the messages start at 1, so a good cookie followed by 1 blames entry 2.
  // Broken syntax is reported for the document as a whole, even when a complete entry precedes it,
  // and bytes that are not UTF-8 have a message of their own.
  const std::pair<std::string, std::string> cases[] = {
      {"", "not a JSON array"},
      {"not json", "not a JSON array"},
      {"{}", "not a JSON array"},
      {"[1]", not_a_cookie},
      {"[" + good_cookie + ",1]", "entry 2 is not a cookie"},
      {"[" + good_cookie + ",]", "not a JSON array"},
      {"[" + good_cookie + "] trailing", "not a JSON array"},
      {"[" + good_cookie + "," + good_cookie.substr(0, 40), "not a JSON array"},
      {with("\"a=1\"", "\"no-equals-sign\""), not_a_cookie},
      {with("\"a=1\"", "\"a=\xff\""), "not UTF-8"},
      {with("\"a=1\"", "1"), not_a_cookie},
      {with("\"raw_cookie\"", "\"raw\""), not_a_cookie},
      {with("[\"/\",true]", "[\"/\"]"), not_a_cookie},
      {with("[\"/\",true]", "[\"/\",1]"), not_a_cookie},
      {with("{\"HostOnly\":\"h\"}", "{\"Host\":\"h\"}"), not_a_cookie},
      {with("{\"HostOnly\":\"h\"}", "{\"HostOnly\":\"h\",\"Suffix\":\"h\"}"), not_a_cookie},
      {with("{\"HostOnly\":\"h\"}", "\"Other\""), not_a_cookie},
      {with("\"2030-01-01T00:00:00Z\"", "\"2030-01-01T00:00:00+00:00\""), not_a_cookie},
      {with("\"2030-01-01T00:00:00Z\"", "\"2030-02-30T00:00:00Z\""), not_a_cookie},
      {with("{\"AtUtc\":\"2030-01-01T00:00:00Z\"}", "\"Never\""), not_a_cookie},
      {with("{\"AtUtc\":\"2030-01-01T00:00:00Z\"}", "1893456000"), not_a_cookie},
  };
  for (const auto& [text, reason] : cases) {
    const auto read = parse_cookie_file(text);
    ASSERT_FALSE(read.ok()) << text;
    EXPECT_EQ(read.error(), reason) << text;
  }
}

TEST(CookieFile, DeepNestingIsRefusedBeforeParsing) {
  // A parser that recurses once per level could exhaust the stack at a million levels, so the
  // depth has to be refused before such a parser runs.
  const std::size_t depth = 1'000'000;
  const std::string deep = std::string(depth, '[') + std::string(depth, ']');
  EXPECT_EQ(parse_cookie_file(deep).error(), "the document nests deeper than 256 levels");
  // The same limit must count braces as well as square brackets, hence 100,000 nested objects
  // around a single 1.
  const std::string objects = [] {
    std::string text;
    for (int i = 0; i < 100'000; ++i) text += "{\"a\":";
    return text + "1" + std::string(100'000, '}');
  }();
  EXPECT_EQ(parse_cookie_file(objects).error(), "the document nests deeper than 256 levels");
  // Brackets inside strings are text, not nesting.
  const std::string brackets(4'000, '[');
  // The 4,000 brackets would far exceed 256 levels if they were counted. The escaped quote after
  // them checks that the depth scan does not take \" for the end of the string, which would make
  // it misread what follows.
  const std::string text = R"([{"raw_cookie":"a=)" + brackets +
                           R"(\"","path":["/",true],)"
                           R"("domain":{"HostOnly":"h"},"expires":"SessionEnd"}])";
  const auto read = parse_cookie_file(text);
  ASSERT_TRUE(read);
  EXPECT_EQ((*read)[0].raw.value, brackets + "\"");
}

}  // namespace
}  // namespace ivz::http
