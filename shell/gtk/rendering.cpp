/*
 * Turns compositing off only for a view driven by a person where the directory lists no render
 * node; otherwise the settings stay untouched.
 */
#include "shell/gtk/rendering.h"

#include <string>
#include <system_error>

namespace ivz::gtk {

bool has_gpu_render_node(const std::filesystem::path& directory) {
  std::error_code error;
  // With the error_code overloads a directory that cannot be listed ends the loop instead of
  // throwing.
  for (std::filesystem::directory_iterator entry(directory, error), end; !error && entry != end;
       entry.increment(error)) {
    if (entry->path().filename().string().starts_with("renderD")) return true;
  }
  return false;  // no directory, an unreadable one, or only display nodes (card0)
}

void choose_acceleration(WebKitSettings* settings, ViewDriver driver,
                         const std::filesystem::path& directory) {
  if (driver == ViewDriver::kAutomation || has_gpu_render_node(directory)) return;
  webkit_settings_set_hardware_acceleration_policy(settings,
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
}

}  // namespace ivz::gtk
