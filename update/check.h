// The update check: ask the configured endpoints for the release manifest,
// decide whether the release is newer than the running version, pick the
// download for this build, and answer null or an UpdateInfo. A newer release
// is kept as a new UpdateHandle in the calling window's resource table.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "base/semver.h"
#include "net/http_client.h"
#include "shell/resource_table.h"
#include "update/bundle_marker.h"
#include "update/settings.h"
#include "update/steps.h"

namespace ivz {

// The arguments of `plugin:updater|check`.
struct CheckOptions {
  net::HeaderList headers;  // checked by the check itself
  std::optional<std::chrono::milliseconds> timeout;
  std::optional<std::string> proxy;
  std::optional<std::string> target;
};

// What a check works with, fixed when the service starts.
struct CheckContext {
  std::shared_ptr<const UpdaterSettings> settings;
  Semver current_version;
  PlatformValues platform;
  std::string user_agent;
  net::HttpClient* client = nullptr;
  // Copied into every UpdateHandle for the installation.
  std::vector<std::string> process_args;
  std::function<void()> cleanup_before_exit;
};

using CheckDone = std::function<void(Result<nlohmann::ordered_json>)>;

// `done` gets null when there is no newer release, else the UpdateInfo
// object: `rid`, `currentVersion`, `version`, `date`, `body`, `rawJson`, in
// this order. Nothing waits for the network: each manifest request goes on in
// steps on `run`, and `done` is called from the last step (or at once, for
// arguments that fail). `context` lives as long as the service.
void start_check_for_update(const CheckContext& context, CheckOptions options,
                            std::shared_ptr<ResourceTable> resources, StepRunner run,
                            CheckDone done);

// The same, waiting on the calling thread (tests and benchmarks).
Result<nlohmann::ordered_json> check_for_update(const CheckContext& context,
                                                const CheckOptions& options,
                                                ResourceTable& resources);

}  // namespace ivz
