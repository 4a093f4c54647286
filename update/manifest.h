// UpdateManifest: the release document an update endpoint serves, read from
// its JSON with the manifest rules. Unknown keys are ignored.
#pragma once

#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "base/result.h"
#include "base/semver.h"
#include "update/rfc3339.h"

namespace ivz {

struct ManifestPlatformEntry {
  std::string url;  // absolute URL
  std::string signature;
};

struct UpdateManifest {
  Semver version;  // `version`, or `name`, with leading "v"s removed
  std::optional<std::string> notes;
  std::optional<DateTime> pub_date;
  // Present: look up a platform key. Absent: the flat form, where `url` and
  // `signature` serve every platform.
  std::optional<std::map<std::string, ManifestPlatformEntry>> platforms;
  std::optional<std::string> url;
  std::optional<std::string> signature;
};

// The failure text is the message of the rule that failed, for example
// "the `url` field was not set on the updater response".
Result<UpdateManifest> parse_update_manifest(const nlohmann::ordered_json& document);

}  // namespace ivz
