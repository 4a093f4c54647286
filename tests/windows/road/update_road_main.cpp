// ivz-update-road.exe: the client's update road as one Windows program, on
// the code the updater service runs: the check against the manifest URL
// (the one endpoint), the UpdateHandle it keeps, the verified download with
// its progress events, and the installation with the process's own
// environment and exit. What differs from the client is only around it: the
// settings come from the environment (update_road.h) with the road key made
// at build time, the loopback test CA is trusted, and the download events and
// any failure go to a record (road_record.h). On success the installation
// ends the process with status 0 after starting the installer, as in the
// client; the installer restarts the installed program with this process's
// arguments.
#include <iostream>
#include <memory>
#include <string>

#include "base/result.h"
#include "base/semver.h"
#include "host/app_config.h"
#include "net/http_client.h"
#include "platform/path_text.h"
#include "platform/process.h"
#include "shell/resource_table.h"
#include "tests/windows/loopback/loopback_servers.h"
#include "tests/windows/road/road_public_key.h"
#include "tests/windows/road/road_record.h"
#include "tests/windows/road/update_road.h"
#include "update/check.h"
#include "update/install.h"
#include "update/updater_service.h"

namespace ivz {
namespace {

struct RoadConfig {
  std::string manifest_url;
  std::string install_mode;
  std::string record;
};

Result<std::string> required_variable(const char* name) {
  auto value = platform::environment_variable(name);
  if (!value || value->empty()) return make_error(std::string(name) + " is unset");
  return *value;
}

Result<RoadConfig> read_road_config() {
  IVZ_TRY(manifest_url, required_variable(testing::kRoadManifestUrlVariable));
  IVZ_TRY(install_mode, required_variable(testing::kRoadInstallModeVariable));
  IVZ_TRY(record, required_variable(testing::kRoadRecordVariable));
  return RoadConfig{manifest_url, install_mode, record};
}

// The `updater` entry as the client's configuration would give it, read by
// the service's own settings reader.
Result<UpdaterSettings> road_settings(const RoadConfig& config) {
  const nlohmann::json entry = {
      {"endpoints", {config.manifest_url}},
      {"pubkey", kRoadPublicKey},
      {"windows", {{"installMode", config.install_mode}}},
      {"requireSignedVersion", true},
  };
  return parse_updater_settings(entry);
}

// What UpdaterService::start fixes, with the old probe's version as the
// running one; the clean-up before exit saves the record.
CheckContext road_context(UpdaterSettings settings, const testing::RoadRecord& record) {
  CheckContext context;
  context.settings = std::make_shared<const UpdaterSettings>(std::move(settings));
  context.current_version = *parse_semver(IVZ_PROBE_OLD_VERSION);
  context.platform = build_platform_values();
  context.user_agent = kUpdaterUserAgent;
  context.client = &net::HttpClient::shared();
  context.process_args = platform::own_arguments();
  context.cleanup_before_exit = [&record] { record.save(); };
  return context;
}

Result<std::shared_ptr<UpdateHandle>> check(const CheckContext& context,
                                            ResourceTable& resources) {
  IVZ_TRY(info, check_for_update(context, {}, resources));
  if (info.is_null()) return make_error("the check found no newer release");
  return resources.get<UpdateHandle>(info.at("rid").get<ResourceId>());
}

// Returns only when the road failed: a started installer ends the process.
Result<void> run_road(const RoadConfig& config, testing::RoadRecord& record) {
  testing::trust_loopback_ca();
  IVZ_TRY(settings, road_settings(config));
  const CheckContext context = road_context(std::move(settings), record);
  ResourceTable resources;
  IVZ_TRY(handle, check(context, resources));
  IVZ_TRY(bytes, download_and_verify(*context.client, context.user_agent, *handle,
                                     [&record](const auto& event) { record.add_event(event); }));
  return install_release(*handle, bytes,
                         process_install_environment(package_info().product_name, {}, {}));
}

}  // namespace
}  // namespace ivz

int main() {
  const auto config = ivz::read_road_config();
  if (!config) {
    std::cerr << "ivz-update-road: " << config.error() << "\n";
    return ivz::testing::kRoadMisconfigured;
  }
  ivz::testing::RoadRecord record(ivz::platform::path_from_utf8(config->record));
  const auto road = ivz::run_road(*config, record);
  record.save(road ? "the installation returned without ending the process" : road.error());
  return ivz::testing::kRoadFailed;
}
