/*
 * Gathers the compiled-in configuration, package data, icons and grants into one AppContext,
 * checking on the way that the version parses; the deep-stack variant runs the same build on a
 * thread of a set stack size.
 */
#include "shell/app_context.h"

#include <optional>
#include <string>

#include "base/check.h"
#include "platform/threads.h"

namespace ivz {
namespace {

constexpr std::size_t kContextStackSize = 8 * 1024 * 1024;

}  // namespace

AppContext build_app_context(const AssetTable& assets, const CspHashes& csp_hashes) {
  AppContext context;
  context.config = app_config();
  context.package = package_info();
  const auto version = parse_semver(context.package.version);
  IVZ_CHECK(version.has_value(), "the package version is not a semantic version");
  context.version = *version;
  // Kept as pointers, so both tables must outlive the context.
  context.assets = &assets;
  context.csp_hashes = &csp_hashes;
  context.default_icon = app_icon_images();
  context.grants = build_grant_table(endpoint_settings().preprod_api_base);
  return context;
}

AppContext build_app_context_on_deep_stack(const AssetTable& assets, const CspHashes& csp_hashes) {
  // Optional, so that the check below can tell a finished build from none.
  std::optional<AppContext> context;
  platform::run_on_thread_with_stack(kContextStackSize, "app-context",
                                     [&] { context = build_app_context(assets, csp_hashes); });
  IVZ_CHECK(context.has_value(), "the context thread built no context");
  return std::move(*context);
}

}  // namespace ivz
