// The compiled-in configuration of the client. Nothing here is read at run
// time: the values are constants of the executable.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ivz {

struct WindowSpec {
  std::string label;
  bool create = true;
  std::string url;  // inside the app origin; "index.html" stands for "/"
  std::string title;
  double width = 0;
  double height = 0;
  std::optional<double> min_width, min_height;
  std::optional<double> max_width, max_height;
  std::optional<double> x, y;
  bool center = false;
  bool resizable = true, maximizable = true, minimizable = true, closable = true;
  bool decorations = true;
  bool visible = true;
  bool focus = true;
  bool focusable = true;
  bool shadow = true;
  bool fullscreen = false, maximized = false;
  bool transparent = false;
  bool always_on_top = false, always_on_bottom = false;
  bool skip_taskbar = false;
  bool content_protected = false;
  bool drag_drop_enabled = true;
  bool zoom_hotkeys_enabled = false;
  bool browser_extensions_enabled = false;
  bool incognito = false;
  bool use_https_scheme = false;
  bool general_autofill_enabled = true;
  bool javascript_enabled = true;
};

struct PackageInfo {
  std::string product_name;
  std::string version;  // checked to be a semantic version when the context is built
  std::string description;
  std::string authors;
};

struct SecurityConfig {
  std::string content_security_policy;  // five directives separated by "; "
  bool freeze_prototype = false;
  bool dangerous_disable_asset_csp_modification = false;
  std::vector<std::string> capabilities;  // identifiers, in order
};

struct BuildConfig {
  std::string frontend_dist;  // relative to the host project directory
  std::string dev_url;
};

struct AppConfig {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::vector<WindowSpec> windows;
  SecurityConfig security;
  BuildConfig build;
  std::vector<std::string> bundle_icons;
  // Service name -> that service's settings, read by its start-up hook.
  nlohmann::json plugins;
};

// Values that differ between the production build and the test flavour.
struct EndpointSettings {
  std::string update_endpoint;
  std::string preprod_api_base;     // the http-preprod scope is this + "/*"
  std::string production_api_base;  // only the page's environment table uses it
  std::string updater_pubkey;       // Base64 of the two-line minisign public key file
  std::string privilege_tool;       // runs the package step as administrator
  std::string package_installer;    // the package step: checks the copy, runs apt-get
};

const EndpointSettings& endpoint_settings();

// The app scheme's origin as the page sees it, e.g. "app://localhost".
inline constexpr std::string_view kAppScheme = "app";
inline constexpr std::string_view kAppOrigin = "app://localhost";
// The scheme the page's command transport posts to; listed in connect-src.
inline constexpr std::string_view kIpcScheme = "ipc";

const AppConfig& app_config();
PackageInfo package_info();

}  // namespace ivz
