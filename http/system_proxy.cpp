#include "http/system_proxy.h"

#include <gio/gio.h>

#include <optional>
#include <string>
#include <string_view>

#include "platform/process.h"

namespace ivz::http {
namespace {

// The value of an environment variable that is set and not empty.
std::optional<std::string> non_empty_env(const char* name) {
  auto value = platform::environment_variable(name);
  if (value && value->empty()) value.reset();
  return value;
}

// The variables the client reads for a URL of `scheme`, in its own order.
// Plain HTTP has no upper-case form: a CGI program gets HTTP_PROXY from a
// request header ("Proxy:"), so it is not trusted.
bool environment_names_proxy(std::string_view scheme) {
  if (scheme == "https") {
    if (non_empty_env("https_proxy") || non_empty_env("HTTPS_PROXY")) return true;
  } else if (non_empty_env("http_proxy")) {
    return true;
  }
  return non_empty_env("all_proxy") || non_empty_env("ALL_PROXY");
}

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
    auto no_proxy = non_empty_env("no_proxy");
    if (!no_proxy) no_proxy = non_empty_env("NO_PROXY");
    chosen->no_proxy = no_proxy.value_or("");
  }
  return chosen;
}

}  // namespace

std::optional<net::ProxySettings> system_proxy_for(const net::Url& url) {
  if (environment_names_proxy(url.record().scheme)) return std::nullopt;
  return desktop_proxy_for(url);
}

}  // namespace ivz::http
