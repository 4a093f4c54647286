// The system's proxy configuration for a URL, when the page names no proxy:
// the proxy environment variables first, and for what they leave unset the
// desktop's own proxy settings, asked per URL. On Linux GLib's default proxy
// resolver reads them (GNOME's settings, or libproxy's sources elsewhere;
// system_proxy_gio.cpp); on Windows they are the user's Internet Settings in
// the registry (system_proxy_windows.cpp).
#pragma once

#include <optional>

#include "net/proxy.h"
#include "net/url.h"

namespace ivz::http {

// Nothing when the environment names a proxy for the URL's scheme (the
// client applies the variables, NO_PROXY included, itself) or when neither
// names one. May wait on the desktop's resolver: call it off the main thread.
std::optional<net::ProxySettings> system_proxy_for(const net::Url& url);

}  // namespace ivz::http
