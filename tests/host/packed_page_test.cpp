// The page actually packed into this build, served through the app scheme.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "host/app_config.h"
#include "host/app_scheme.h"
#include "host/packed_assets.h"

namespace ivz {
namespace {

AppSchemeResponse get(std::string_view path) {
  const AppSchemeResponder responder(packed_page(), packed_page_csp_hashes(),
                                     std::string(kAppOrigin),
                                     app_config().security.content_security_policy);
  return responder.respond(std::string(kAppOrigin) + std::string(path));
}

// The page's files are scripts, style sheets, WOFF2 fonts and one document.
std::string expected_type(const std::string& key) {
  if (key.ends_with(".js")) return "text/javascript";
  if (key.ends_with(".css")) return "text/css";
  if (key.ends_with(".woff2")) return "application/font-woff";
  if (key.ends_with(".html")) return "text/html";
  return "unexpected file in the page build";
}

std::string text(const AppSchemeResponse& r) { return {r.body.begin(), r.body.end()}; }

TEST(PackedPage, KeysAreSortedUniqueAndEveryStreamDecodes) {
  const auto assets = packed_page().assets();
  ASSERT_FALSE(assets.empty());
  for (std::size_t i = 0; i < assets.size(); ++i) {
    if (i > 0) {
      EXPECT_LT(assets[i - 1].key, assets[i].key);
    }
    EXPECT_TRUE(assets[i].key.starts_with("/")) << assets[i].key;
    EXPECT_EQ(packed_page().find(assets[i].key), &assets[i]);
    EXPECT_TRUE(packed_page().load(assets[i].key)) << assets[i].key;
  }
  EXPECT_NE(packed_page().find("/index.html"), nullptr);
  EXPECT_EQ(packed_page().find("/index.htm"), nullptr);
  EXPECT_EQ(packed_page().find(""), nullptr);
}

TEST(PackedPage, EveryAssetIsServedWithItsType) {
  for (const auto& asset : packed_page().assets()) {
    const auto response = get(asset.key);
    const std::string key(asset.key);
    const std::string& type = *response.header("Content-Type");
    EXPECT_EQ(response.body, *packed_page().load(asset.key)) << key;
    EXPECT_EQ(type, expected_type(key)) << key;
    EXPECT_EQ(response.header("Content-Security-Policy") != nullptr, key.ends_with(".html")) << key;
  }
}

TEST(PackedPage, DocumentReferencesOnlyPackedAssets) {
  const auto document = text(get("/"));
  EXPECT_EQ(document, text(get("/index.html")));
  EXPECT_NE(document.find("<html lang=\"fr\">"), std::string::npos);
  EXPECT_NE(document.find("<div id=\"root\"></div>"), std::string::npos);
  const std::regex reference("(?:src|href)=\"(/assets/[^\"]+)\"");
  int references = 0;
  for (std::sregex_iterator it(document.begin(), document.end(), reference), end; it != end;
       ++it) {
    ++references;
    EXPECT_NE(packed_page().find((*it)[1].str()), nullptr) << (*it)[1].str();
  }
  // The stand-in page of builds without the page references nothing.
  EXPECT_GE(references, packed_page().assets().size() > 1 ? 2 : 0);
  EXPECT_EQ(*get("/").header("Content-Security-Policy"),
            app_config().security.content_security_policy + "; script-src 'self'");
}

}  // namespace
}  // namespace ivz
