/*
 * Checks how requests to the page's own scheme are answered from a table of compressed files:
 * which file a URL finds, how the answer is typed and which policy it carries. The fixture
 * compresses a few small files for each test and keeps the streams, table entries and hashes as
 * members. get() builds a new table and responder from them on each call, so a test can change
 * hashes_ and ask again to see the effect. Bodies are compared with the plain texts, which covers
 * decompression as well.
 */
#include "host/app_scheme.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/host/brotli_stream.h"

namespace ivz {
namespace {

using testing::brotli;

constexpr std::string_view kDocument = "<!doctype html><html lang=\"fr\"><div id=\"root\"></div>";
constexpr std::string_view kScript = "import{a as b}from\"./routes-1.js\";b();";
constexpr std::string_view kStyle = "@font-face{font-family:Geist Variable}";
constexpr std::string_view kFont = "wOF2\x00\x01\x00\x00 font bytes";
// Holds no script-src, so one that appears in a served policy was added by the responder.
constexpr std::string_view kPolicy =
    "default-src 'self'; connect-src ipc:; img-src 'self' data: blob:; "
    "style-src 'self' 'unsafe-inline'; font-src 'self'";

// A small page with one file per case of the lookup and typing rules.
class AppSchemeTest : public ::testing::Test {
 protected:
  AppSchemeTest() {
    const std::pair<std::string_view, std::string_view> files[] = {
        {"/about.html", "about page"},
        {"/assets/font.woff2", kFont},
        {"/assets/index-x0.js", kScript},
        {"/assets/index.css", kStyle},
        {"/docs/index.html", "<html><p>docs</p>"},
        {"/index.html", kDocument},
        {"/logo.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>"},
        {"/notes.txt", "just text"},
    };
    for (const auto& [key, text] : files) streams_.push_back(brotli(text));
    // Entries are made only once streams_ has stopped growing, so no stream moves after an entry
    // was made from it. The third value is the length of the plain text, 9 for "just text", not
    // that of the compressed stream.
    for (std::size_t i = 0; i < std::size(files); ++i) {
      assets_.push_back({files[i].first, streams_[i], files[i].second.size()});
    }
  }

  // The table and the responder are gone when this returns, while the streams and entries they
  // were built from live as long as the fixture.
  AppSchemeResponse get(std::string_view url) const {
    const AssetTable table(assets_);
    const AppSchemeResponder responder(table, hashes_, "app://localhost", std::string(kPolicy));
    return responder.respond(url);
  }

  static std::string body(const AppSchemeResponse& response) {
    return {response.body.begin(), response.body.end()};
  }

  std::vector<std::vector<std::uint8_t>> streams_;
  std::vector<PackedAsset> assets_;
  // The leading list holds the script hashes that apply to every document. After a document's key
  // come its script hashes and then its style hashes.
  CspHashes hashes_{{}, {{"/index.html", {}, {}}}};
};

TEST_F(AppSchemeTest, AnswersEachPathWithItsAssetTypeAndPolicy) {
  struct Case {
    std::string_view url;
    std::string_view body;
    std::string_view type;
    bool has_policy;
  };
  // The type depends on the content and the requested path, the policy on the file that was found.
  // "/about" finds "/about.html", but the request has no extension and the text does not look like
  // HTML, so it is application/octet-stream and still has a policy. "/other.svg" falls back to the
  // document and carries a policy under an SVG type, while "/logo.svg" carries none.
  const Case cases[] = {
      {"app://localhost", kDocument, "text/html", true},
      {"app://localhost/", kDocument, "text/html", true},
      {"app://localhost/index.html", kDocument, "text/html", true},
      {"app://localhost/assets/index-x0.js", kScript, "text/javascript", false},
      {"app://localhost/assets/index.css", kStyle, "text/css", false},
      // Recognised by its signature, whatever the name says.
      {"app://localhost/assets/font.woff2", kFont, "application/font-woff", false},
      // Candidate 2 and 3: ".html" and "/index.html" appended.
      {"app://localhost/about", "about page", "application/octet-stream", true},
      {"app://localhost/docs", "<html><p>docs</p>", "text/html", true},
      {"app://localhost/docs/", "<html><p>docs</p>", "text/html", true},
      // Routes of the page's router and missing files fall back to the document,
      // typed from the content first: HTML is sniffed before the extension counts.
      {"app://localhost/employees", kDocument, "text/html", true},
      {"app://localhost/assets/missing.js", kDocument, "text/html", true},
      {"app://localhost/assets", kDocument, "text/html", true},
      {"app://localhost/assets/", kDocument, "text/html", true},
      // Query and fragment are ignored.
      {"app://localhost/?x=1", kDocument, "text/html", true},
      {"app://localhost/#/home", kDocument, "text/html", true},
      {"app://localhost/assets/index-x0.js?v=2#top", kScript, "text/javascript", false},
      // One percent-decode before lookup; "\" separates like "/", empty parts drop.
      {"app://localhost/assets/index%2Dx0.js", kScript, "text/javascript", false},
      {"app://localhost/assets%2Findex-x0.js", kScript, "text/javascript", false},
      {"app://localhost/assets\\index-x0.js", kScript, "text/javascript", false},
      {"app://localhost//assets///index-x0.js", kScript, "text/javascript", false},
      // ".svg" is typed by name even when the content is the document.
      {"app://localhost/logo.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>", "image/svg+xml",
       false},
      {"app://localhost/other.svg", kDocument, "image/svg+xml", true},
      {"app://localhost/notes.txt", "just text", "text/plain", false},
      // Another origin, or one that only starts like ours, gets the document.
      {"http://evil.example/assets/index-x0.js", kDocument, "text/html", true},
      {"app://localhost.evil/assets/index-x0.js", kDocument, "text/html", true},
      {"app://localhostassets/index-x0.js", kDocument, "text/html", true},
      // Decoding does not climb out of the table: keys are only looked up.
      {"app://localhost/assets/%2E%2E/index.html", kDocument, "text/html", true},
  };
  for (const auto& c : cases) {
    const auto response = get(c.url);
    SCOPED_TRACE(std::string(c.url));
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(body(response), c.body);
    // Asserted because the next line dereferences the pointer; a missing header therefore ends the
    // loop, while a failed EXPECT lets the later cases run.
    ASSERT_NE(response.header("Content-Type"), nullptr);
    EXPECT_EQ(*response.header("Content-Type"), c.type);
    ASSERT_NE(response.header("Access-Control-Allow-Origin"), nullptr);
    // The value stays the app's own origin even when the request names another one.
    EXPECT_EQ(*response.header("Access-Control-Allow-Origin"), "app://localhost");
    EXPECT_EQ(response.header("Content-Security-Policy") != nullptr, c.has_policy);
  }
}

TEST_F(AppSchemeTest, ServedPolicyAddsScriptSrcSelfAndPackedHashes) {
  EXPECT_EQ(*get("app://localhost/").header("Content-Security-Policy"),
            std::string(kPolicy) + "; script-src 'self'");

  hashes_.global_script_hashes = {"'sha256-AAA='", "'sha256-BBB='"};
  // Replaces the fixture's entry for the document. CCC must follow the global AAA and BBB in
  // script-src, and DDD must join the existing style-src in the middle of the policy instead of
  // opening a second one.
  hashes_.per_document = {{"/index.html", {"'sha256-CCC='"}, {"'sha256-DDD='"}}};
  EXPECT_EQ(*get("app://localhost/").header("Content-Security-Policy"),
            "default-src 'self'; connect-src ipc:; img-src 'self' data: blob:; "
            "style-src 'self' 'unsafe-inline' 'sha256-DDD='; font-src 'self'; "
            "script-src 'self' 'sha256-AAA=' 'sha256-BBB=' 'sha256-CCC='");
  // Another document gets the global hashes only.
  EXPECT_EQ(*get("app://localhost/about").header("Content-Security-Policy"),
            std::string(kPolicy) + "; script-src 'self' 'sha256-AAA=' 'sha256-BBB='");
}

TEST_F(AppSchemeTest, MalformedAndOverlongAddressesGetTheDocument) {
  const std::string long_path = "app://localhost/" + std::string(1 << 20, 'a');
  const std::string long_escapes = "app://localhost/";
  std::string escapes = long_escapes;
  // Each round adds a well-formed escape for a byte that is not valid in UTF-8, then a percent
  // sign that the next round's "%F" turns into a malformed escape: 400,000 bytes in all.
  for (int i = 0; i < 100000; ++i) escapes += "%FF%";
  // The explicit length 18 counts 16 characters of prefix, the zero byte and the "x"; without it
  // the string would end before the zero byte.
  for (const std::string& url :
       {std::string(""), std::string("app:"), std::string("%"), std::string("app://localhost/%"),
        std::string("app://localhost/%zz"), std::string("app://localhost/%C3"),
        std::string("\xFF\xFE"), std::string("app://localhost/\0x", 18), long_path, escapes}) {
    const auto response = get(url);
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(body(response), kDocument) << url.substr(0, 40);
  }
}

}  // namespace
}  // namespace ivz
