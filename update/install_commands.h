// The installation commands of the `updater` service:
//   download_and_install  rid, onEvent, headers?, timeout?, restartAfterInstall?
//   download              rid, onEvent, headers?, timeout? -> rid of the verified bytes
//   install               updateRid, bytesRid, restartAfterInstall?
// Each works on a copy of the UpdateHandle; a successful start of the
// installer ends the process before the call is answered. The downloads hold
// no worker while they wait for the network (update/download.h): their steps,
// and the verification after the last chunk, run on the task runtime's
// workers; writing, installing and starting the installer run on its
// blocking pool.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "shell/resource_table.h"
#include "shell/service.h"
#include "update/install.h"
#include "update/updater_service.h"

namespace ivz {

// The verified bytes of a release, kept by `download` for `install`.
struct DownloadedRelease : Resource {
  std::vector<std::uint8_t> bytes;
};

// The real process: its product name, temporary folder, SYSTEMROOT and exit.
InstallEnvironment default_install_environment(const CommandCall& call);

// Called by the service's constructor.
void add_installation_commands(UpdaterService& service, InstallEnvironmentFactory environment);

}  // namespace ivz
