// UpdateHandle: the host's record of a release a check found newer, kept in
// the calling window's resource table under the `rid` the page receives. The
// download and installation commands work on a copy of it.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "net/http_request.h"
#include "shell/resource_table.h"
#include "update/settings.h"

namespace ivz {

struct UpdateHandle : Resource {
  std::string current_version;      // canonical text of the running version
  std::string target;               // the target of the check ("linux", or the `target` option)
  std::string version;              // the release's version, canonical text
  std::optional<std::string> date;  // RFC 3339, as returned in UpdateInfo
  std::optional<std::string> notes;
  nlohmann::ordered_json raw_json;  // the manifest as parsed

  std::string download_url;  // chosen for this build's platform key
  std::string signature;     // Base64 of the minisign signature file

  // From the check: its headers without the defaulted Accept, and its proxy.
  net::HeaderList headers;
  std::optional<net::ProxySettings> proxy;
  // Unset after a check: a download has no time limit unless asked for one.
  std::optional<std::chrono::milliseconds> timeout;

  // Installation: the service's settings (install mode, installer arguments,
  // public key, requireSignedVersion), the process's own arguments after the
  // program name, the restart flag, and the shell's clean-up before exit.
  std::shared_ptr<const UpdaterSettings> settings;
  std::vector<std::string> process_args;
  bool restart_after_install = true;
  std::function<void()> cleanup_before_exit;
};

}  // namespace ivz
