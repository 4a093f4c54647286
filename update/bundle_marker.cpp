/*
 * Reads the marker out of this executable, turns its last three letters into an installer name and
 * joins that with the target and arch the preprocessor selects. An unstamped marker matches no
 * table entry and so yields no installer.
 */
#include "update/bundle_marker.h"

#include <array>
#include <utility>

namespace ivz {

// Volatile so that the compiler cannot fold the comparison at build time: the
// packaging step changes these bytes after the build. "UNK" until stamped.
extern const volatile char kBundleTypeMarker[kBundleMarkerLength + 1];
[[gnu::used]] const volatile char kBundleTypeMarker[kBundleMarkerLength + 1] =
    "__IVZ_BUNDLE_MARKER_VAR_UNK";

std::string bundle_type_marker() {
  std::string text;
  // Copied byte by byte, since std::string cannot take a volatile array. A NUL ends the text
  // early, and the length check in installer_name_for_marker then refuses it.
  for (std::size_t i = 0; i < kBundleMarkerLength && kBundleTypeMarker[i] != '\0'; ++i) {
    text.push_back(kBundleTypeMarker[i]);
  }
  return text;
}

std::optional<std::string> installer_name_for_marker(std::string_view marker) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 5> kInstallers{{
      {"DEB", "deb"},
      {"RPM", "rpm"},
      {"APP", "appimage"},
      {"MSI", "msi"},
      {"NSS", "nsis"},
  }};
  // The prefix has 24 of the 27 characters, so exactly three remain: a marker ending in DEB leaves
  // "DEB" and gives "deb".
  if (marker.size() != kBundleMarkerLength || !marker.starts_with(kBundleMarkerPrefix)) {
    return std::nullopt;
  }
  const auto code = marker.substr(kBundleMarkerPrefix.size());
  for (const auto& [known, name] : kInstallers) {
    if (code == known) return std::string(name);
  }
  return std::nullopt;
}

PlatformValues build_platform_values() {
#if defined(_WIN32)
  const char* target = "windows";
#elif defined(__APPLE__)
  const char* target = "macos";
#elif defined(__linux__)
  const char* target = "linux";
#else
#error "unknown target operating system"
#endif
#if defined(__x86_64__) || defined(_M_X64)
  const char* arch = "x86_64";
#elif defined(__aarch64__)
  const char* arch = "aarch64";
#elif defined(__i386__)
  const char* arch = "i686";
#elif defined(__arm__)
  const char* arch = "armv7";
#else
#error "unknown target processor"
#endif
  return {target, arch, installer_name_for_marker(bundle_type_marker())};
}

}  // namespace ivz
