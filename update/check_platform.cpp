/*
 * Picks the download entry of a manifest, either the flat pair or one found in the `platforms`
 * map. Without an explicit target it tries a short list of keys in order, and the same list is
 * printed in the error when none matches.
 */
#include "update/check_platform.h"

#include <vector>

namespace ivz {
namespace {

ManifestPlatformEntry flat_download(const UpdateManifest& manifest) {
  // A missing url or signature becomes an empty string instead of an error, so a success from
  // choose_download can still carry empty fields.
  return {manifest.url.value_or(""), manifest.signature.value_or("")};
}

std::vector<std::string> candidate_keys(const PlatformValues& platform) {
  std::vector<std::string> keys;
  const std::string base = platform.target + "-" + platform.arch;
  // The more specific key goes first because choose_download returns the first match: "linux",
  // "x86_64" and "deb" try "linux-x86_64-deb" before "linux-x86_64".
  if (platform.installer) keys.push_back(base + "-" + *platform.installer);
  keys.push_back(base);
  return keys;
}

std::string quoted_list(const std::vector<std::string>& keys) {
  std::string list = "[";
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (i > 0) list += ", ";
    list += "\"" + keys[i] + "\"";
  }
  return list + "]";
}

}  // namespace

Result<ManifestPlatformEntry> choose_download(const UpdateManifest& manifest,
                                              const PlatformValues& platform,
                                              const std::optional<std::string>& target_option) {
  if (!manifest.platforms) return flat_download(manifest);
  const auto& platforms = *manifest.platforms;
  if (target_option) {
    const auto it = platforms.find(*target_option);
    if (it == platforms.end()) {
      return make_error("the platform `" + *target_option +
                        "` was not found in the response `platforms` object");
    }
    return it->second;
  }
  const auto keys = candidate_keys(platform);
  for (const auto& key : keys) {
    if (const auto it = platforms.find(key); it != platforms.end()) return it->second;
  }
  return make_error("None of the fallback platforms `" + quoted_list(keys) +
                    "` were found in the response `platforms` object");
}

}  // namespace ivz
