// The compiled-in application context, built once at start-up before anything
// else runs: configuration, package information, packed page, default window
// icon and grant table.
#pragma once

#include <cstdint>
#include <vector>

#include "base/semver.h"
#include "host/access_check.h"
#include "host/app_config.h"
#include "host/packed_assets.h"

namespace ivz {

inline constexpr int kDefaultIconSize = 32;

struct AppContext {
  AppConfig config;
  PackageInfo package;
  Semver version;
  const AssetTable* assets = nullptr;
  const CspHashes* csp_hashes = nullptr;
  std::vector<std::uint8_t> default_icon;  // 32 x 32 RGBA, rows top to bottom
  GrantTable grants;
};

AppContext build_app_context(const AssetTable& assets, const CspHashes& csp_hashes);

// Builds the context on a thread of its own with an 8 MiB stack and joins it;
// nothing else runs meanwhile. A thread that cannot be made is fatal.
AppContext build_app_context_on_deep_stack(const AssetTable& assets, const CspHashes& csp_hashes);

}  // namespace ivz
