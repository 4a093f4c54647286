/*
 * Turns a proxy address into settings by parsing it as a URL and keeping the serialised form,
 * credentials included.
 */
#include "net/proxy.h"

#include <array>

#include "net/url.h"

namespace ivz::net {

Result<ProxySettings> parse_proxy(std::string_view text) {
  static constexpr std::array<std::string_view, 6> kSchemes{"http",    "https",  "socks4",
                                                            "socks4a", "socks5", "socks5h"};
  const auto url = parse_url(text);
  if (!url) return make_error("builder error");
  const auto& record = url->record();
  bool known = false;
  for (const auto scheme : kSchemes) known = known || record.scheme == scheme;
  // `localhost:3128` parses as scheme `localhost` with no host, so a proxy given without its
  // scheme ends here.
  if (!known || !record.host || record.host->empty()) return make_error("builder error");
  ProxySettings proxy;
  proxy.url = url->href();
  return proxy;
}

}  // namespace ivz::net
