/*
 * Settles the page's proxy options into one setting per URL scheme, then picks between them for
 * each hop. The given_ flag tells a page that made a choice from system(), where both settings
 * stay empty and go unused.
 */
#include "http/request_proxy.h"

#include "http/system_proxy.h"
#include "net/proxy_direct.h"

namespace ivz::http {
namespace {

Result<std::optional<net::ProxySettings>> settings_of(const std::optional<ProxyConfig>& config) {
  if (!config) return std::optional<net::ProxySettings>{};
  IVZ_TRY(proxy, net::parse_proxy(config->url));
  if (config->basic_auth) {
    proxy.username = config->basic_auth->username;
    proxy.password = config->basic_auth->password;
  }
  proxy.no_proxy = config->no_proxy;
  return std::optional<net::ProxySettings>{std::move(proxy)};
}

}  // namespace

Result<RequestProxies> RequestProxies::from_page(const ProxyOptions& options) {
  RequestProxies proxies;
  // Set even if all three options are empty; for_url then connects directly and does not ask the
  // system.
  proxies.given_ = true;
  IVZ_TRY(all, settings_of(options.all));
  IVZ_TRY(http, settings_of(options.http));
  IVZ_TRY(https, settings_of(options.https));
  // Copies `all`, because the next line may still need it.
  proxies.http_ = http ? std::move(http) : all;
  proxies.https_ = https ? std::move(https) : std::move(all);
  return proxies;
}

std::optional<net::ProxySettings> RequestProxies::for_url(const net::Url& url) const {
  if (!given_) return system_proxy_for(url);
  const auto& chosen = url.record().scheme == "https" ? https_ : http_;
  return chosen ? chosen : net::direct_connection();
}

}  // namespace ivz::http
