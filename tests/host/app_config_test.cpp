/*
 * Pins the values that app_config() and package_info() return, so a change to the identity, the
 * window, the security policy or the updater settings has to be made here as well. The tests share
 * no state and do not depend on their order.
 */
#include "host/app_config.h"

#include <gtest/gtest.h>

#include "base/semver.h"

namespace ivz {
namespace {

TEST(AppConfig, IdentityAndPackageInformation) {
  const auto& config = app_config();
  EXPECT_EQ(config.product_name, "DOD Ivoreze");
  EXPECT_EQ(config.identifier, "be.varnholt.erp.preprod");
  // Asserted because the next line dereferences the parse result, whose printed form must then
  // equal the build's IVZ_PRODUCT_VERSION.
  ASSERT_TRUE(parse_semver(config.version));
  EXPECT_EQ(parse_semver(config.version)->to_string(), IVZ_PRODUCT_VERSION);
  const auto package = package_info();
  EXPECT_EQ(package.product_name, "DOD Ivoreze");
  EXPECT_EQ(package.description, "ERP Varnholt");
  EXPECT_FALSE(package.authors.empty());
}

TEST(AppConfig, TheOneWindow) {
  const auto& windows = app_config().windows;
  ASSERT_EQ(windows.size(), 1u);
  const auto& w = windows[0];
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.url, "index.html");
  // The em dash and the accented letter are UTF-8.
  EXPECT_EQ(w.title, "ERP Varnholt \xE2\x80\x94 Pr\xC3\xA9prod");
  EXPECT_EQ(w.width, 1280);
  EXPECT_EQ(w.height, 800);
  EXPECT_EQ(w.min_width, 1024);
  EXPECT_EQ(w.min_height, 640);
  EXPECT_FALSE(w.max_width || w.max_height || w.x || w.y);
  EXPECT_TRUE(w.center && w.resizable && w.maximizable && w.decorations && w.visible && w.focus);
  EXPECT_FALSE(w.zoom_hotkeys_enabled || w.incognito || w.use_https_scheme || w.fullscreen ||
               w.maximized || w.transparent || w.always_on_top);
}

// The policy is compared as one text, so spacing and order count. app_scheme_test.cpp keeps its
// own copy in kPolicy and does not notice a change here.
TEST(AppConfig, SecurityPolicyListsFiveDirectivesInOrder) {
  const auto& security = app_config().security;
  EXPECT_EQ(security.content_security_policy,
            "default-src 'self'; connect-src ipc:; img-src 'self' data: blob:; "
            "style-src 'self' 'unsafe-inline'; font-src 'self'");
  EXPECT_EQ(security.capabilities, (std::vector<std::string>{"default", "updater", "http-preprod"}));
}

TEST(AppConfig, UpdaterSettings) {
  const auto& updater = app_config().plugins.at("updater");
  ASSERT_EQ(updater.at("endpoints").size(), 1u);
  const auto endpoint = updater.at("endpoints")[0].get<std::string>();
  // A search with rfind from position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(endpoint.rfind("https://", 0), 0u);
  // The suffix has 12 characters. With a shorter endpoint the start position would wrap around and
  // substr would throw, which fails the test too.
  EXPECT_EQ(endpoint.substr(endpoint.size() - 12), "/latest.json");
  EXPECT_EQ(updater.at("pubkey").get<std::string>().size(), 152u);
  EXPECT_EQ(updater.at("windows"), (nlohmann::json{{"installMode", "passive"}}));
  EXPECT_EQ(app_config().plugins.size(), 1u);  // the HTTP bridge has no settings
}

}  // namespace
}  // namespace ivz
