// UpdaterSettings: the `updater` entry of the plug-in settings, read and
// checked once when the service starts and fixed from then on.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "base/result.h"
#include "net/url.h"
#include "update/install_mode.h"

namespace ivz {

struct WindowsInstallSettings {
  InstallMode install_mode = InstallMode::kPassive;
  std::vector<std::string> installer_args;
};

struct UpdaterSettings {
  std::vector<net::Url> endpoints;  // tried in this order; every one https
  std::string pubkey;               // Base64 of the minisign public key file
  WindowsInstallSettings windows;
  bool require_signed_version = false;
};

// Reads the entry: JSON types, absolute endpoint URLs, a `pubkey`, defaults
// for the rest; other keys are ignored. Then every endpoint must use https,
// else "The configured updater endpoint must use a secure protocol like `https`.".
Result<UpdaterSettings> parse_updater_settings(const nlohmann::json& entry);

}  // namespace ivz
