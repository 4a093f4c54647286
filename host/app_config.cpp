/*
 * Holds the client's compiled-in configuration and hands it out as one shared object. app_config()
 * assembles it on first use from the window description, the content policy and the settings of
 * the services; package_info() derives its answer from that same object, so product name and
 * version have a single source. The policy text written here is a starting point:
 * AppSchemeResponder adds script sources to it for each document.
 */
#include "host/app_config.h"

namespace ivz {
namespace {

WindowSpec main_window() {
  WindowSpec window;
  window.label = "main";
  window.create = true;
  window.url = "index.html";
  window.title = "ERP Varnholt \u2014 Pr\u00e9prod";
  window.width = 1280;
  window.height = 800;
  window.min_width = 1024;
  window.min_height = 640;
  window.center = true;
  window.resizable = window.maximizable = window.minimizable = window.closable = true;
  window.decorations = true;
  window.visible = true;
  window.focus = true;
  window.focusable = true;
  window.shadow = true;
  window.drag_drop_enabled = true;
  window.zoom_hotkeys_enabled = false;
  window.browser_extensions_enabled = false;
  window.incognito = false;
  window.use_https_scheme = false;
  window.general_autofill_enabled = true;
  window.javascript_enabled = true;
  return window;
}

// The page may talk only to the command transport; its scripts, styles and
// fonts come from its own origin.
std::string content_security_policy() {
  // kIpcScheme is a string_view, which has to become a std::string before it can be joined with
  // literals; the result reads "connect-src ipc:". No script-src is listed, so by itself this
  // policy governs scripts through default-src.
  return "default-src 'self'; connect-src " + std::string(kIpcScheme) +
         ":; img-src 'self' data: blob:; style-src 'self' 'unsafe-inline'; font-src 'self'";
}

nlohmann::json plugin_settings() {
  const auto& endpoints = endpoint_settings();
  // nlohmann::json turns a brace list made up solely of pairs that start with a string into an
  // object. json::array() states that the single endpoint is a list.
  return nlohmann::json{
      {"updater",
       {{"endpoints", nlohmann::json::array({endpoints.update_endpoint})},
        {"pubkey", endpoints.updater_pubkey},
        {"windows", {{"installMode", "passive"}}}}},
  };
}

AppConfig build_app_config() {
  AppConfig config;
  config.product_name = "DOD Ivoreze";
  config.version = IVZ_PRODUCT_VERSION;  // project() of CMakeLists.txt
  config.identifier = "be.varnholt.erp.preprod";
  config.windows = {main_window()};
  config.security.content_security_policy = content_security_policy();
  config.security.freeze_prototype = false;
  config.security.dangerous_disable_asset_csp_modification = false;
  config.security.capabilities = {"default", "updater", "http-preprod"};
  config.build.frontend_dist = "../dist";
  config.build.dev_url = "http://localhost:1420/";
  config.bundle_icons = {"icons-preprod/32x32.png", "icons-preprod/128x128.png",
                         "icons-preprod/128x128@2x.png", "icons-preprod/icon.icns",
                         "icons-preprod/icon.ico"};
  config.plugins = plugin_settings();
  return config;
}

}  // namespace

const AppConfig& app_config() {
  // Built by the first caller, with initialisation guarded by the language against concurrent
  // first calls. The reference stays valid until static objects are destroyed at exit.
  static const AppConfig config = build_app_config();
  return config;
}

PackageInfo package_info() {
  const auto& config = app_config();
  return PackageInfo{
      .product_name = config.product_name,
      .version = config.version,
      .description = "ERP Varnholt",
      .authors = "Varnholt",
  };
}

}  // namespace ivz
