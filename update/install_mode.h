// How the Windows installer is run: the `installMode` setting.
#pragma once

#include <optional>
#include <string_view>

namespace ivz {

enum class InstallMode {
  kBasicUi,  // "basicUi"
  kQuiet,    // "quiet"
  kPassive,  // "passive", the default
};

// The setting's text; nullopt for any other value.
std::optional<InstallMode> parse_install_mode(std::string_view text);

}  // namespace ivz
