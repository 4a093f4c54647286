// The bridge's rules that need no network: data: URLs, Base64, MIME types,
// the UTF-8 error texts, header cleaning, redirect rules, response headers and
// the reading of ClientConfig.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "http/base64.h"
#include "http/client_config.h"
#include "http/data_url.h"
#include "http/fetch_response.h"
#include "http/mime_type.h"
#include "http/redirect_rules.h"
#include "http/request_headers.h"
#include "http/url_scope.h"
#include "http/utf8_error.h"
#include "shell/byte_slices.h"

namespace ivz::http {
namespace {

// Builds the string from the whole byte range, so a NUL inside it survives; the `AAEC` row of the
// data URL test needs that, since its body starts with byte 0.
std::string text_of(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

// Uses EXPECT rather than ASSERT because ASSERT needs a function returning void. A text that does
// not parse is recorded as a failure, and an empty record is returned so the caller can go on.
net::Url url_of(std::string_view text) {
  auto url = net::parse_url(text);
  EXPECT_TRUE(url.has_value()) << text;
  return url.value_or(net::Url(net::UrlRecord{}));
}

// The `mime_type` column has two uses: for a good URL it is the expected media type, for a bad one
// the expected error text. A row whose column equals neither error constant is taken to expect
// success.
TEST(DataUrlTest, DecodesMediaTypeAndBodyOrFailsWithItsTwoTexts) {
  struct Case {
    std::string url;
    std::string mime_type;  // or the error text
    std::string body;
  };
  // A missing or unusable type falls back to `text/plain;charset=US-ASCII`, as `nonsense` does,
  // while a bare `;charset=utf-8` only gains `text/plain` in front. An unfinished escape such as
  // `%2` stays as text. `AAEC` decodes to bytes 0, 1, 2 and `#frag` is no part of the body. No
  // comma at all is the process error; a lone `Y` carries 6 bits, less than one byte, and is the
  // decode error.
  const Case cases[] = {
      {"data:text/plain,ab", "text/plain", "ab"},
      {"data:,ab", "text/plain;charset=US-ASCII", "ab"},
      {"data:;charset=utf-8,%C3%A9", "text/plain;charset=utf-8", "\xC3\xA9"},
      {"data:Text/HTML ; Charset=\"x\",<b>", "text/html;charset=x", "<b>"},
      {"data:text/plain;base64,YWI=", "text/plain", "ab"},
      {"data:;BASE64,YW Jj", "text/plain;charset=US-ASCII", "abc"},
      {"data:application/octet-stream;base64,AAEC#frag", "application/octet-stream",
       std::string("\0\1\2", 3)},
      {"data:text/plain ;  base64,YQ", "text/plain", "a"},
      {"data:nonsense,x", "text/plain;charset=US-ASCII", "x"},
      {"data:text/plain,a%2", "text/plain", "a%2"},
      {"data:text/plain", kDataUrlProcessError, ""},
      {"data:text/plain;base64,Y", kDataUrlDecodeError, ""},
      {"data:text/plain;base64,Y$==", kDataUrlDecodeError, ""},
  };
  for (const auto& c : cases) {
    auto content = process_data_url(url_of(c.url));
    // Decides from the table, not from the result, which outcome is due, so a URL that wrongly
    // succeeds fails here and never reaches the body checks below.
    if (c.mime_type == kDataUrlProcessError || c.mime_type == kDataUrlDecodeError) {
      ASSERT_FALSE(content.ok()) << c.url;
      EXPECT_EQ(content.error(), c.mime_type) << c.url;
      continue;
    }
    // ASSERT stops the test here because the next lines dereference `content`, which holds no
    // value after an error.
    ASSERT_TRUE(content.ok()) << c.url << ": " << content.error();
    EXPECT_EQ(content->mime_type, c.mime_type) << c.url;
    EXPECT_EQ(text_of(content->body), c.body) << c.url;
  }
}

// Encoding pads to a multiple of four: "a" is 01100001, split into 011000 and 010000, which gives
// `YQ` and two padding signs. Decoding accepts more than encoding produces, but still has limits.
TEST(Base64Test, EncodesWithPaddingAndDecodesForgivingly) {
  EXPECT_EQ(base64_encode(""), "");
  EXPECT_EQ(base64_encode("a"), "YQ==");
  EXPECT_EQ(base64_encode("ab"), "YWI=");
  EXPECT_EQ(base64_encode("user:p\xC3\xA4ss"), "dXNlcjpww6Rzcw==");
  // Whitespace is skipped wherever it stands, and the padding may be left out: `YWI` holds 18
  // bits, of which 16 make the two bytes of "ab".
  EXPECT_EQ(text_of(*forgiving_base64_decode(" YW\nI= ")), "ab");
  EXPECT_EQ(text_of(*forgiving_base64_decode("YWI")), "ab");
  // Three ways to be refused: padding before the end, a length that leaves one character over
  // (five characters are one group of four plus one), and more than two padding signs.
  EXPECT_FALSE(forgiving_base64_decode("YW=I"));
  EXPECT_FALSE(forgiving_base64_decode("YWJjZ"));
  EXPECT_FALSE(forgiving_base64_decode("YQ==="));
}

// Each row is parsed and written back, so it checks both directions at once: names and type are
// lower-cased, and a value is quoted only where it has to be.
TEST(MimeTypeTest, ParsesAndSerialisesAsTheStandardSays) {
  // `b` without an equals sign and the bare `c=` are dropped, yet the quoted empty `d=""` is kept.
  // A value holding a quote or a semicolon comes back in quotes. In the last row the 0x7F value
  // and the empty one are both dropped, so `a=2` is the first that counts and `a=3` loses to it.
  const std::pair<std::string, std::string> cases[] = {
      {" TEXT/Plain ", "text/plain"},
      {"text/plain;charset=\"a\\\"b\";charset=c", "text/plain;charset=\"a\\\"b\""},
      {"text/plain;;a=1;b;c=;d=\"\"", "text/plain;a=1;d=\"\""},
      {"text/plain;x=\"a;b\"", "text/plain;x=\"a;b\""},
      // The first occurrence of each name wins, in the order of first arrival;
      // one that is dropped does not count as an occurrence.
      {"text/plain;b=1;A=2;a=3;c=4;B=5", "text/plain;b=1;a=2;c=4"},
      {"text/plain;a=\"\x7F\";a=;a=2;a=3", "text/plain;a=2"},
  };
  for (const auto& [input, serialised] : cases) {
    auto mime = parse_mime_type(input);
    ASSERT_TRUE(mime) << input;
    EXPECT_EQ(serialize_mime_type(*mime), serialised) << input;
  }
  // Each text breaks one part: nothing at all, no slash, empty subtype, empty type, a space in the
  // type, and a character in the subtype that is no token character.
  for (const char* invalid : {"", "text", "text/", "/plain", "te xt/plain", "text/pl@in"}) {
    EXPECT_FALSE(parse_mime_type(invalid)) << invalid;
  }
}

// Two kinds of fault are told apart. "Incomplete" means the text ends inside a sequence that was
// valid so far; "invalid" means a byte that cannot stand there, with the count of bytes that were
// good up to it, at least 1.
TEST(Utf8ErrorTest, NamesTheFirstFaultAsTheErrorTextDoes) {
  // The index is that of the sequence's first byte, not of the offending one: in `xy E2 82 28` the
  // 28 is at 4, but the text says 2 bytes from index 2. `ED A0` would start a surrogate and `C0`
  // can start nothing, so both stop after 1 byte.
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"plain ascii", std::nullopt},
      {"caf\xC3\xA9 \xF0\x9F\x8D\xB0", std::nullopt},
      {"\xFF", "invalid utf-8 sequence of 1 bytes from index 0"},
      {"ab\xC3", "incomplete utf-8 byte sequence from index 2"},
      {"ab\xE2\x82", "incomplete utf-8 byte sequence from index 2"},
      {"a\xE2\x28\xA1", "invalid utf-8 sequence of 1 bytes from index 1"},
      {"\xF0\x90\x28\xBC", "invalid utf-8 sequence of 2 bytes from index 0"},
      {"xy\xE2\x82\x28", "invalid utf-8 sequence of 2 bytes from index 2"},
      {"\xF0\x9F\x8D\x28", "invalid utf-8 sequence of 3 bytes from index 0"},
      {"\xED\xA0\x80", "invalid utf-8 sequence of 1 bytes from index 0"},
      {"\xC0\xAF", "invalid utf-8 sequence of 1 bytes from index 0"},
  };
  // The comparison is between optionals, so a valid text must give no error at all, not an empty
  // one.
  for (const auto& [text, error] : cases) EXPECT_EQ(utf8_error_text(text), error) << text;
}

// Forbidden headers are dropped silently, while a malformed name or value fails the whole list.
// Keep the two apart: a page that sets `Cookie` still gets its request, without that header.
TEST(RequestHeadersTest, DropsForbiddenNamesKeepsOrderAndRefusesBadOnes) {
  // The spellings vary in case on purpose, because names are matched without regard to it.
  // `Accept` survives although `Accept-Charset` and `Accept-Encoding` go, so those are matched as
  // whole names, while `proxy-x` goes by its prefix. The two `X-One` entries must both come
  // through, in order.
  const net::HeaderList page{{"Accept-Charset", "x"},
                             {"X-One", "1"},
                             {"Cookie", "a=b"},
                             {"Origin", "o"},
                             {"HOST", "h"},
                             {"Content-Length", "5"},
                             {"Sec-Fetch-Mode", "c"},
                             {"proxy-x", "p"},
                             {"Proxy-Authorization", "p"},
                             {"X-One", "2"},
                             {"via", "v"},
                             {"Te", "t"},
                             {"Referer", "r"},
                             {"Dnt", "1"},
                             {"Date", "d"},
                             {"Expect", "e"},
                             {"upgrade", "u"},
                             {"Trailer", "t"},
                             {"Transfer-Encoding", "t"},
                             {"Set-Cookie", "s"},
                             {"Connection", "c"},
                             {"Accept-Encoding", "gzip"},
                             {"Access-Control-Request-Method", "GET"},
                             {"Access-Control-Request-Headers", "x"},
                             {"Accept", "text/html"}};
  auto cleaned = clean_page_headers(page);
  ASSERT_TRUE(cleaned.ok()) << cleaned.error();
  EXPECT_EQ(*cleaned, (net::HeaderList{{"X-One", "1"}, {"X-One", "2"}, {"Accept", "text/html"}}));

  // An empty name is as bad as one with a space. A line break in a value must be refused, since on
  // the wire `a\r\nX-B: b` would become a second header; 0x7F is refused as well.
  EXPECT_EQ(clean_page_headers({{"Bad Name", "v"}}).error(), kInvalidHeaderName);
  EXPECT_EQ(clean_page_headers({{"", "v"}}).error(), kInvalidHeaderName);
  EXPECT_EQ(clean_page_headers({{"X-A", "a\r\nX-B: b"}}).error(), kInvalidHeaderValue);
  EXPECT_EQ(clean_page_headers({{"X-A", std::string("a\x7F")}}).error(), kInvalidHeaderValue);
  // A forbidden name goes before its value is looked at; tab and bytes from
  // 0x80 are values like any other.
  EXPECT_TRUE(clean_page_headers({{"Cookie", "a\nb"}, {"X-A", "a\tb \xC3\xA9"}}).ok());
}

// The three values passed are the method, whether the request has a body, and the page's origin.
// Headers are appended after those of the page, so the comparisons below also fix their order.
TEST(RequestHeadersTest, TheBridgeAddsItsOwnHeaders) {
  net::HeaderList post;
  // A POST without a body must say so with a length of 0; the GET further down has no body either
  // but gets no such header.
  add_bridge_headers(post, {"POST", false, "app://localhost"});
  EXPECT_EQ(post, (net::HeaderList{{"content-length", "0"},
                                   {"user-agent", kBridgeUserAgent},
                                   {"origin", "app://localhost"},
                                   {"accept", "*/*"}}));
  // The page's own `User-Agent` and `Accept` stay as they are and suppress the bridge's, whatever
  // their case. `Range` brings in `accept-encoding: identity`, because a range cut out of a
  // compressed body could not be decoded on its own.
  net::HeaderList ranged{{"Range", "bytes=0-9"}, {"User-Agent", "page/1"}, {"Accept", "a/b"}};
  add_bridge_headers(ranged, {"GET", false, "app://localhost"});
  EXPECT_EQ(ranged, (net::HeaderList{{"Range", "bytes=0-9"},
                                     {"User-Agent", "page/1"},
                                     {"Accept", "a/b"},
                                     {"accept-encoding", "identity"},
                                     {"origin", "app://localhost"}}));
  // With a body the zero length would be wrong, so this step leaves `content-length` out
  // altogether.
  net::HeaderList put_with_body;
  add_bridge_headers(put_with_body, {"PUT", true, "app://localhost"});
  EXPECT_FALSE(net::find_header(put_with_body, "content-length"));
}

// Every row starts from the same POST hop with only the method replaced, so rows do not depend on
// each other and each one shows what a status and a target do to method, body, headers and URL.
TEST(RedirectRulesTest, MethodBodyAndCredentialsFollowTheFetchRules) {
  // Kept as a separate handle so that the loop can compare its storage address with that of the
  // body in the next hop.
  const SharedBytes body(std::vector<std::uint8_t>{1, 2});
  // The `#top` fragment is there to be inherited: a Location without a fragment takes it over, and
  // `/b#x` replaces it. `Authorization` and `Content-Type` are there to be dropped under the right
  // conditions, `X-Keep` to survive them all.
  const Hop post{"POST",
                 url_of("https://a.test/form#top"),
                 {{"Content-Type", "text/plain"},
                  {"Authorization", "Basic x"},
                  {"content-length", "0"},
                  {"X-Keep", "1"}},
                 body};
  struct Case {
    int status;
    std::string method;
    std::string location;
    std::string next_method;  // "" when the response is the final one
    bool body_kept;
    bool authorization_kept;
    std::string next_url;
  };
  // 301 and 302 turn POST into GET but leave PUT alone; 303 turns all but HEAD into GET; 307 and
  // 308 change nothing. The body goes exactly when the method changes. Credentials stay only
  // within the same origin: both `b.test` and plain http on `a.test` lose them. A 300 or 200 is
  // final even with a Location.
  const Case cases[] = {
      {301, "POST", "/b", "GET", false, true, "https://a.test/b#top"},
      {302, "POST", "/b#x", "GET", false, true, "https://a.test/b#x"},
      {302, "PUT", "/b", "PUT", true, true, "https://a.test/b#top"},
      {303, "PUT", "/b", "GET", false, true, "https://a.test/b#top"},
      {303, "HEAD", "/b", "HEAD", true, true, "https://a.test/b#top"},
      {307, "POST", "/b", "POST", true, true, "https://a.test/b#top"},
      {308, "POST", "https://b.test/c", "POST", true, false, "https://b.test/c#top"},
      {302, "POST", "http://a.test/b", "GET", false, false, "http://a.test/b#top"},
      {300, "POST", "/b", "", false, false, ""},
      {200, "POST", "/b", "", false, false, ""},
  };
  for (const auto& c : cases) {
    Hop current = post;
    current.method = c.method;
    // The result has two layers: the outer one is an error when the target cannot be followed, the
    // inner one is empty when there is no next hop and the response is the answer.
    auto next = follow_redirect(current, c.status, {{"Location", c.location}});
    ASSERT_TRUE(next.ok()) << c.status << " " << next.error();
    if (c.next_method.empty()) {
      EXPECT_FALSE(*next) << c.status;
      continue;
    }
    ASSERT_TRUE(*next) << c.status;
    // The first star opens the result, the second the optional hop; both were asserted above.
    const Hop& hop = **next;
    EXPECT_EQ(hop.method, c.next_method) << c.status << " " << c.method;
    EXPECT_EQ(hop.url.href(), c.next_url) << c.status;
    EXPECT_EQ(hop.body.has_value(), c.body_kept) << c.status << " " << c.method;
    // A kept body is the same bytes, never a copy per hop.
    if (c.body_kept) {
      EXPECT_EQ(hop.body->data(), body.data()) << c.status;
    }
    // `Content-Type` describes the body, so it has to leave together with it; a GET made from a
    // POST must not carry it.
    EXPECT_EQ(net::find_header(hop.headers, "content-type").has_value(), c.body_kept) << c.status;
    EXPECT_EQ(net::find_header(hop.headers, "authorization").has_value(), c.authorization_kept)
        << c.status << " " << c.location;
    EXPECT_EQ(net::find_header(hop.headers, "x-keep"), "1");
  }
  // No Location: the redirect is the answer. A Location that is no http(s)
  // URL cannot be followed.
  EXPECT_FALSE(*follow_redirect(post, 302, {}));
  // The text names the URL that sent the redirect, fragment included, not the target. The
  // unsupported scheme here and the unclosed bracket below therefore give the same message.
  EXPECT_EQ(follow_redirect(post, 302, {{"location", "ftp://a.test/"}}).error(),
            "error following redirect for url (https://a.test/form#top)");
  EXPECT_EQ(follow_redirect(post, 302, {{"location", "https://[::1/"}}).error(),
            "error following redirect for url (https://a.test/form#top)");
}

// Repeated names are brought together at the place of their first arrival: the second `x-b` moves
// ahead of `link`, and values within a group keep their order. The spelling of the first or later
// arrivals does not matter.
TEST(FetchResponseTest, HeadersLowerCasedAndGroupedByFirstArrival) {
  const net::HttpResponseHead head{299,
                                   {{"X-B", "1"},
                                    {"Link", "<a>"},
                                    {"x-b", "2"},
                                    {"Content-Type", "text/plain"},
                                    {"LINK", "<b>"}},
                                   "https://a.test/"};
  auto response = fetch_response_json(head);
  ASSERT_TRUE(response.ok()) << response.error();
  // Compares the dumped text, so the order of the object's keys is checked as well as the headers.
  // Status 299 has no standard reason phrase, which leaves `statusText` empty, unlike the 404
  // below.
  EXPECT_EQ(response->dump(), R"({"status":299,"statusText":"","headers":[["x-b","1"],["x-b","2"],)"
                              R"(["link","<a>"],["link","<b>"],["content-type","text/plain"]],)"
                              R"("url":"https://a.test/"})");
  EXPECT_EQ((*fetch_response_json({404, {}, "https://a.test/"}))["statusText"], "Not Found");
  // One value that is not UTF-8 fails the whole response, although the status and `X-A` are fine.
  // The index counts within that value: "ab" is good, so the fault starts at 2.
  EXPECT_EQ(fetch_response_json({200, {{"X-A", "ok"}, {"X-Bad", "ab\xE2\x82"}}, "u"}).error(),
            "incomplete utf-8 byte sequence from index 2");
}

// The names must be filtered before values are converted to text; otherwise the 0xFF in the third
// cookie would turn the whole answer into an error. `Set-Cookie-Note` shows that the match is on
// the full name.
TEST(FetchResponseTest, SetCookieAndSetCookie2StayInTheHostInAnyCase) {
  const net::HttpResponseHead head{200,
                                   {{"Set-Cookie", "a=1"},
                                    {"X-A", "1"},
                                    {"SET-COOKIE2", "b=2"},
                                    {"set-cookie", "c=\xFF"},  // not UTF-8: not seen, no failure
                                    {"Set-Cookie-Note", "kept"}},
                                   "https://a.test/"};
  auto headers = response_headers_json(head.headers);
  ASSERT_TRUE(headers.ok()) << headers.error();
  EXPECT_EQ(headers->dump(), R"([["x-a","1"],["set-cookie-note","kept"]])");
}

TEST(UrlScopeTest, DenyWinsOverAllowAndBothValueFormsAreRead) {
  UrlScope scope;
  // Allow and deny each mix a plain text and a `{"url": text}` object, so both lists are shown to
  // read both forms.
  const CommandScopes scopes{
      .allow = {"https://api.example/*", {{"url", "https://*.example/open/*"}}},
      .deny = {{{"url", "https://api.example/admin/*"}}, "https://evil.example/*"}};
  struct Case {
    const char* url;
    bool allowed;
  };
  const Case cases[] = {
      {"https://api.example/v1/items", true},
      {"https://other.example/open/x", true},      // the {"url": text} form
      {"https://api.example/admin/users", false},  // denied, though allowed too
      {"https://evil.example/open/x", false},      // denied, though allowed too
      {"https://other.example/closed", false},     // allowed by nothing
      {"http://api.example/v1/items", false},      // another scheme
  };
  for (const auto& c : cases) {
    // Not allowed is a normal answer of `false`; an error is kept for values that cannot be read
    // as patterns, so the two are checked one after the other.
    const auto allowed = scope.allows(scopes, url_of(c.url));
    ASSERT_TRUE(allowed.ok()) << c.url << ": " << allowed.error();
    EXPECT_EQ(*allowed, c.allowed) << c.url;
  }
  // Empty lists allow nothing: access has to be granted by an allow value, not merely left
  // undenied.
  EXPECT_EQ(scope.allows(CommandScopes{}, url_of("https://api.example/")).value(), false);
}

TEST(UrlScopeTest, AValueThatIsNotAPatternFailsWithItsText) {
  UrlScope scope;
  const auto url = url_of("https://api.example/");
  const auto bad_text = scope.allows({.allow = {"https://["}, .deny = {}}, url);
  ASSERT_FALSE(bad_text.ok());
  // Only the start is compared, because the rest of the message is the detail of why the pattern
  // failed to parse.
  EXPECT_THAT(bad_text.error(), ::testing::StartsWith("`https://[` is not a valid URL pattern: "));
  // A broken deny value fails the check before any allow value is read.
  const auto bad_deny = scope.allows({.allow = {"https://*"}, .deny = {42}}, url);
  ASSERT_FALSE(bad_deny.ok());
  EXPECT_EQ(bad_deny.error(), "`42` is not a valid URL pattern: not a text or {\"url\": text}");
}

TEST(ClientConfigTest, ReadsEveryFieldAndNamesWhatIsWrong) {
  // Sets every field the test reads, and gives a proxy in both accepted forms: `all` as a bare
  // URL, `https` as an object with credentials and exceptions. `http` is left out so that its
  // absence can be checked too.
  const nlohmann::json full = {
      {"method", "PATCH"},
      {"url", "https://a.test/x"},
      {"headers", nlohmann::json::array({nlohmann::json::array({"X-A", "1"})})},
      {"data", {0, 255}},
      {"maxRedirections", 3},
      {"connectTimeout", 1500},
      {"proxy",
       {{"all", "http://127.0.0.1:1"},
        {"https",
         {{"url", "http://127.0.0.1:2"},
          {"basicAuth", {{"username", "u"}, {"password", "p"}}},
          {"noProxy", "localhost"}}}}},
      {"danger", {{"acceptInvalidCerts", false}, {"acceptInvalidHostnames", false}}}};
  auto config = read_client_config("fetch", {{"clientConfig", full}});
  ASSERT_TRUE(config.ok()) << config.error();
  EXPECT_EQ(config->method, "PATCH");
  EXPECT_EQ(config->url.href(), "https://a.test/x");
  EXPECT_EQ(config->headers, (net::HeaderList{{"X-A", "1"}}));
  EXPECT_EQ(config->data, SharedBytes(std::vector<std::uint8_t>{0, 255}));
  EXPECT_EQ(config->max_redirections, 3u);
  EXPECT_EQ(config->connect_timeout_ms, 1500u);
  EXPECT_EQ(config->proxy->all->url, "http://127.0.0.1:1");
  EXPECT_FALSE(config->proxy->http);
  EXPECT_EQ(config->proxy->https->basic_auth->password, "p");
  EXPECT_EQ(config->proxy->https->no_proxy, "localhost");
  // Presence is what counts here: both flags inside `danger` are false, and the field still reads
  // as set.
  EXPECT_TRUE(config->danger.has_value());

  // Reads a copy of `full` with a single key changed, so a failure can only come from that key.
  // The discarded value means "remove the key"; null cannot serve for that, as it is a value of
  // its own that is tested at the end.
  auto with = [&](const char* key, nlohmann::json value) {
    nlohmann::json changed = full;
    if (value.is_discarded()) {
      changed.erase(key);
    } else {
      changed[key] = std::move(value);
    }
    return read_client_config("fetch", {{"clientConfig", changed}});
  };
  const auto absent = nlohmann::json(nlohmann::json::value_t::discarded);
  // Each text is only a fragment that the error must contain. Nested fields are named by their
  // dotted path, as in `proxy.http.basicAuth.password`. Limits are tried just past the edge: 256
  // and -1 for a byte, while 5000000000 needs more than 32 bits and is out of range.
  const std::pair<Result<ClientConfig>, std::string> failures[] = {
      {read_client_config("fetch", nlohmann::json::object()), "missing required key clientConfig"},
      {read_client_config("fetch", {{"clientConfig", "x"}}), "expected an object, found string"},
      {with("method", absent), "missing field `method`"},
      {with("method", 7), "field `method`: expected a string, found number"},
      {with("url", "/relative"), "field `url`: "},
      {with("url", absent), "missing field `url`"},
      {with("headers", absent), "missing field `headers`"},
      {with("headers", nlohmann::json::array({nlohmann::json::array({"X-A"})})),
       "field `headers`: expected a list of [name, value] pairs"},
      {with("headers", nlohmann::json::array({nlohmann::json::array({"X-A", 1})})),
       "field `headers`"},
      {with("data", {1, 256}), "field `data`: expected a list of byte values 0-255, found 256"},
      {with("data", {1, -1}), "found -1"},
      {with("data", {"a"}), "found string"},
      {with("data", "abc"), "field `data`: expected an array of bytes"},
      {with("maxRedirections", -1), "field `maxRedirections`: negative"},
      {with("maxRedirections", 5000000000), "out of range"},
      {with("connectTimeout", 1.5), "field `connectTimeout`: expected an unsigned integer"},
      {with("proxy", {{"all", 3}}), "field `proxy.all`: expected a string or an object"},
      {with("proxy", {{"http", {{"basicAuth", nlohmann::json::object()}}}}),
       "missing field `proxy.http.url`"},
      {with("proxy", {{"http", {{"url", "u"}, {"basicAuth", {{"username", "u"}}}}}}),
       "missing field `proxy.http.basicAuth.password`"},
      {with("danger", {{"acceptInvalidCerts", "yes"}}),
       "field `danger.acceptInvalidCerts`: expected a boolean"},
  };
  for (const auto& [result, text] : failures) {
    ASSERT_FALSE(result.ok()) << text;
    // The prefix names argument and command and is the same for all rows, even when `clientConfig`
    // itself is missing.
    EXPECT_TRUE(result.error().starts_with("invalid args `clientConfig` for command `fetch`: "))
        << result.error();
    EXPECT_NE(result.error().find(text), std::string::npos) << result.error();
  }
  // Null reads as absent for the optional fields.
  auto nulls = with("data", nullptr);
  ASSERT_TRUE(nulls.ok()) << nulls.error();
  EXPECT_FALSE(nulls->data);
}

// `data` as a placeholder: the bytes the call carried beside its JSON become
// the request's body as they are, moved, never copied; a placeholder that
// names bytes the call lacks is refused.
TEST(ClientConfigTest, DataNamedByAPlaceholderTakesTheCallsBytesWithoutACopy) {
  // The placeholder is an object whose number is the index of the byte slice, here the first and
  // only one.
  const nlohmann::json config = {{"clientConfig",
                                  {{"method", "POST"},
                                   {"url", "https://a.test/x"},
                                   {"headers", nlohmann::json::array()},
                                   {"data", {{"__ivz_bytes__", 0}}}}}};
  std::vector<SharedBytes> sent;
  sent.emplace_back(Bytes(3 * 1024 * 1024, 0x5a));
  // Taken before the slices are moved away; moving the vector hands over its elements without
  // relocating them, so the address stays good for the comparison below.
  const auto* storage = sent[0].data();
  ByteSlices slices(std::move(sent));
  // Holds `slices` by reference, so the object must outlive every read that uses this callback,
  // including the first failure row.
  const TakeBytes from_slices = [&](const nlohmann::json& value) { return slices.take(value); };

  auto taken = read_client_config("fetch", config, from_slices);
  ASSERT_TRUE(taken.ok()) << taken.error();
  ASSERT_TRUE(taken->data.has_value());
  EXPECT_EQ(taken->data->size(), 3u * 1024 * 1024);
  EXPECT_EQ(taken->data->data(), storage) << "the slice's own storage, not a copy";

  ByteSlices none;
  const TakeBytes from_none = [&](const nlohmann::json& value) { return none.take(value); };
  // The first row depends on the successful read above: that one took slice 0, and a slice can be
  // taken only once. Run before it, the same call would succeed.
  const std::pair<Result<ClientConfig>, std::string> failures[] = {
      {read_client_config("fetch", config, from_slices),
       "field `data`: byte slice 0 was already taken"},
      {read_client_config("fetch", config, from_none),
       "field `data`: names byte slice 0, which the call did not carry"},
      // Arguments read without the call's bytes: a placeholder is an object.
      {read_client_config("fetch", config),
       "field `data`: expected an array of bytes, found object"},
  };
  for (const auto& [result, text] : failures) {
    ASSERT_FALSE(result.ok()) << text;
    // Compares the complete message, unlike the test above, which looks for a fragment.
    EXPECT_EQ(result.error(), "invalid args `clientConfig` for command `fetch`: " + text);
  }
}

}  // namespace
}  // namespace ivz::http
