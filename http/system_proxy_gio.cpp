#include <gio/gio.h>

#include <optional>
#include <string>
#include <string_view>

#include "http/proxy_environment.h"
#include "http/system_proxy.h"

namespace ivz::http {
namespace {

// GLib names a SOCKS proxy of unknown version "socks"; version 5 is tried first.
std::string client_proxy_url(std::string_view entry) {
  if (entry.starts_with("socks://")) return "socks5://" + std::string(entry.substr(8));
  return std::string(entry);
}

std::optional<net::ProxySettings> desktop_proxy_for(const net::Url& url) {
  GProxyResolver* resolver = g_proxy_resolver_get_default();  // not owned
  if (!resolver) return std::nullopt;
  GError* error = nullptr;
  gchar** entries = g_proxy_resolver_lookup(resolver, url.href().c_str(), nullptr, &error);
  if (!entries) {
    // The desktop could not say (a PAC script that failed): go direct.
    g_clear_error(&error);
    return std::nullopt;
  }
  std::optional<net::ProxySettings> chosen;
  for (gchar** entry = entries; *entry && !chosen; ++entry) {
    if (std::string_view(*entry) == "direct://") break;
    auto proxy = net::parse_proxy(client_proxy_url(*entry));
    if (proxy) chosen = std::move(*proxy);  // else: a kind the client cannot speak; try the next
  }
  g_strfreev(entries);
  if (chosen) {
    // The desktop already applied its own bypass list to this URL; NO_PROXY
    // still has its say.
    chosen->no_proxy = environment_no_proxy().value_or("");
  }
  return chosen;
}

}  // namespace

std::optional<net::ProxySettings> system_proxy_for(const net::Url& url) {
  if (environment_names_proxy(url.record().scheme)) return std::nullopt;
  return desktop_proxy_for(url);
}

}  // namespace ivz::http
