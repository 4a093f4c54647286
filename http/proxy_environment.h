// The proxy environment variables as the client reads them, for the system
// proxy lookups: the desktop's settings serve only where these are unset.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ivz::http {

// Whether a variable names a proxy for a URL of `scheme` (https_proxy,
// HTTPS_PROXY, http_proxy, all_proxy, ALL_PROXY; set and not empty).
bool environment_names_proxy(std::string_view scheme);

// NO_PROXY (lower case first), which still has its say over a proxy found
// in the system's settings; nothing when unset or empty.
std::optional<std::string> environment_no_proxy();

}  // namespace ivz::http
