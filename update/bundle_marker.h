// The platform values a check puts into endpoint URLs and platform keys: the
// build's target and arch, and the installer name from BundleTypeMarker.
//
// BundleTypeMarker is a 27-character ASCII text in the executable's read-only
// data: the prefix "__IVZ_BUNDLE_MARKER", "_VAR_" and a three-letter code. The
// packaging step overwrites the code in the built file
// (scripts/stamp-bundle-type); the program reads it back at run time.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ivz {

inline constexpr std::string_view kBundleMarkerPrefix = "__IVZ_BUNDLE_MARKER_VAR_";
inline constexpr std::size_t kBundleMarkerLength = 27;

// The marker as it is in this executable now.
std::string bundle_type_marker();

// "deb", "rpm", "appimage", "msi" or "nsis" for a marker ending in DEB, RPM,
// APP, MSI or NSS; nothing for any other code or a text of another length.
std::optional<std::string> installer_name_for_marker(std::string_view marker);

struct PlatformValues {
  std::string target;                    // the operating system: "linux", "windows", ...
  std::string arch;                      // the processor: "x86_64", "aarch64", ...
  std::optional<std::string> installer;  // from the marker

  // The name used in URLs: the installer, or "unknown".
  std::string installer_or_unknown() const { return installer.value_or("unknown"); }
};

// This build's values.
PlatformValues build_platform_values();

}  // namespace ivz
