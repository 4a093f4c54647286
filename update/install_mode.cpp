/*
 * Compares the setting's text exactly, case included, so "quiet" gives kQuiet while "Quiet" gives
 * nullopt.
 */
#include "update/install_mode.h"

namespace ivz {

std::optional<InstallMode> parse_install_mode(std::string_view text) {
  if (text == "basicUi") return InstallMode::kBasicUi;
  if (text == "quiet") return InstallMode::kQuiet;
  if (text == "passive") return InstallMode::kPassive;
  return std::nullopt;
}

}  // namespace ivz
