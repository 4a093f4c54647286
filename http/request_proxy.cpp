#include "http/request_proxy.h"

#include "http/system_proxy.h"
#include "net/proxy_direct.h"

namespace ivz::http {
namespace {

Result<std::optional<net::ProxySettings>> settings_of(const std::optional<ProxyConfig>& config) {
  if (!config) return std::optional<net::ProxySettings>{};
  auto proxy = net::parse_proxy(config->url);
  if (!proxy) return Error{proxy.error()};
  if (config->basic_auth) {
    proxy->username = config->basic_auth->username;
    proxy->password = config->basic_auth->password;
  }
  proxy->no_proxy = config->no_proxy;
  return std::optional<net::ProxySettings>{std::move(*proxy)};
}

}  // namespace

Result<RequestProxies> RequestProxies::from_page(const ProxyOptions& options) {
  RequestProxies proxies;
  proxies.given_ = true;
  auto all = settings_of(options.all);
  if (!all) return Error{all.error()};
  auto http = settings_of(options.http);
  if (!http) return Error{http.error()};
  auto https = settings_of(options.https);
  if (!https) return Error{https.error()};
  proxies.http_ = *http ? std::move(*http) : *all;
  proxies.https_ = *https ? std::move(*https) : std::move(*all);
  return proxies;
}

std::optional<net::ProxySettings> RequestProxies::for_url(const net::Url& url) const {
  if (!given_) return system_proxy_for(url);
  const auto& chosen = url.record().scheme == "https" ? https_ : http_;
  return chosen ? chosen : net::direct_connection();
}

}  // namespace ivz::http
