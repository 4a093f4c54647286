// Which proxy a hop of a bridged request goes through: the proxies the page
// gave for this request, else the system's configuration.
#pragma once

#include <optional>

#include "base/result.h"
#include "http/client_config.h"
#include "net/proxy.h"
#include "net/url.h"

namespace ivz::http {

// The page's `proxy`, checked once when the request is made. A URL's own
// scheme entry (`http` or `https`) comes before `all`; a scheme without
// either goes without a proxy: a proxy choice of the page replaces the
// system's, it does not add to it.
class RequestProxies {
 public:
  // "builder error" when a proxy URL is not one the client can use.
  static Result<RequestProxies> from_page(const ProxyOptions& options);
  // No choice of the page: each hop asks the system.
  static RequestProxies system() { return RequestProxies(); }

  // Nothing: the client applies the proxy environment variables itself.
  std::optional<net::ProxySettings> for_url(const net::Url& url) const;

 private:
  bool given_ = false;
  std::optional<net::ProxySettings> http_;
  std::optional<net::ProxySettings> https_;
};

}  // namespace ivz::http
