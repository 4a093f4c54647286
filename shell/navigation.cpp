/*
 * Judges URLs by case-sensitive prefix comparison, without parsing them, and words the refusal.
 */
#include "shell/navigation.h"

namespace ivz {

bool is_own_page(std::string_view url, std::string_view origin) {
  if (!url.starts_with(origin)) return false;
  const std::string_view rest = url.substr(origin.size());
  return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

std::string refused_navigation_text(std::string_view url) {
  return "navigation refused: the main window shows only the app's own pages, not " +
         std::string(url);
}

}  // namespace ivz
