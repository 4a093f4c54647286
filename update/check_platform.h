// Which download address and signature of a manifest serve this build.
#pragma once

#include <optional>
#include <string>

#include "base/result.h"
#include "update/bundle_marker.h"
#include "update/manifest.h"

namespace ivz {

// With `target_option`, only that key (or the flat form's pair). Otherwise
// the keys "<target>-<arch>-<installer>" (when the marker names an
// installer) and "<target>-<arch>", in that order; the flat form's pair serves
// at once.
Result<ManifestPlatformEntry> choose_download(const UpdateManifest& manifest,
                                              const PlatformValues& platform,
                                              const std::optional<std::string>& target_option);

}  // namespace ivz
