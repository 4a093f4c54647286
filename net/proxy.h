// An explicit proxy for a request. Without one, the client follows the
// system's configuration: the ALL_PROXY, HTTP_PROXY, HTTPS_PROXY and NO_PROXY
// environment variables (and their lower-case forms), read by libcurl itself.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace ivz::net {

struct ProxySettings {
  std::string url;  // "http://127.0.0.1:3128"; credentials may sit in the URL
  std::optional<std::string> username;
  std::optional<std::string> password;
  // Hosts that bypass the proxy (comma-separated, as NO_PROXY); none when unset.
  std::optional<std::string> no_proxy;
};

// Accepts the URL of an http, https, socks4, socks4a, socks5 or socks5h proxy.
// Anything else is refused with "builder error" (the client could not be
// set up), before any request is made.
Result<ProxySettings> parse_proxy(std::string_view url);

}  // namespace ivz::net
