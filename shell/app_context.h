// The compiled-in application context, built once at start-up before anything
// else runs: configuration, package information, packed page, default window
// icon and grant table.
#pragma once

#include <span>

#include "base/semver.h"
#include "host/access_check.h"
#include "host/app_config.h"
#include "host/app_icon.h"
#include "host/packed_assets.h"

namespace ivz {

struct AppContext {
  AppConfig config;
  PackageInfo package;
  Semver version;
  const AssetTable* assets = nullptr;
  const CspHashes* csp_hashes = nullptr;
  std::span<const IconImage> default_icon;  // PNG renderings of the application mark
  GrantTable grants;
};

AppContext build_app_context(const AssetTable& assets, const CspHashes& csp_hashes);

// Builds the context on a thread of its own with an 8 MiB stack and joins it;
// nothing else runs meanwhile. A thread that cannot be made is fatal.
AppContext build_app_context_on_deep_stack(const AssetTable& assets, const CspHashes& csp_hashes);

}  // namespace ivz
