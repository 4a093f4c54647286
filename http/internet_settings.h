// The proxy of a Windows user's Internet Settings (the values under
// HKCU\Software\Microsoft\Windows\CurrentVersion\Internet Settings) for one
// URL: a pure function of the three values, read from the registry by
// internet_settings_registry_windows.cpp.
#pragma once

#include <optional>
#include <string>

#include "net/proxy.h"
#include "net/url.h"

namespace ivz::http {

struct InternetSettings {
  bool proxy_enable = false;   // ProxyEnable, a DWORD: not 0 is on
  std::string proxy_server;    // ProxyServer: "host:port" or "http=h:p;https=h:p;socks=h:p"
  std::string proxy_override;  // ProxyOverride: "<local>;*.example.com;10.*"
};

// The proxy for `url`, or nothing (go direct): when the proxy is off, names
// no address for the URL's scheme, or names one the client cannot speak,
// and when the URL's host is in the exceptions. An address without a scheme
// is an HTTP proxy; a `socks=` entry is SOCKS version 4, as Windows speaks
// it, and serves a scheme without an entry of its own. `<local>` is every
// host name without a dot; loopback hosts never use the proxy unless the
// exceptions hold `<-loopback>`. The result has no NO_PROXY of its own.
std::optional<net::ProxySettings> internet_settings_proxy_for(const InternetSettings& settings,
                                                              const net::Url& url);

}  // namespace ivz::http
