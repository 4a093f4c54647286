// The host service `updater`. Its start-up hook validates UpdaterSettings and
// fixes the platform values; `plugin:updater|check` runs the update check,
// and the installation commands (`download`, `install`,
// `download_and_install`, update/install_commands.h) find the UpdateHandle by
// `rid` in the calling window's resource table and read the service's
// settings from context().
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "base/result.h"
#include "shell/service.h"
#include "update/check.h"
#include "update/install.h"

namespace ivz {

// The update service's product token, sent as User-Agent by its requests.
inline constexpr const char* kUpdaterUserAgent = "ivoreze-updater/1.0.0";

// What an installation started by a command may use of the process around
// it (tests give a temporary folder and an exit that returns).
using InstallEnvironmentFactory = std::function<InstallEnvironment(const CommandCall&)>;

class UpdaterService : public Service {
 public:
  // Registers every command of the service, the installation ones with the
  // real process environment.
  UpdaterService();
  explicit UpdaterService(InstallEnvironmentFactory install_environment);

  Result<void> start(App& app, const nlohmann::json& settings) override;

  // Fixed by start(): settings, running version, platform values, client.
  const CheckContext& context() const { return context_; }

  void add_installation_command(std::string name, Handler handler) {
    add_async_command(std::move(name), std::move(handler));
  }

 private:
  void check(CommandCall call) const;

  CheckContext context_;
};

// The arguments of `plugin:updater|check`: `headers` ([name, value] pairs of
// text), `timeout` (whole milliseconds), `proxy` and `target` (text); all
// optional. Failures carry the argument reader's message.
Result<CheckOptions> read_check_options(const ArgReader& reader);

// Reads `headers` as [name, value] pairs of text (shared with the
// installation commands, which take the same argument).
Result<net::HeaderList> read_header_pairs(const ArgReader& reader, std::string_view command);

}  // namespace ivz
