// The proxy of Windows' Internet Settings for a URL: every form of
// ProxyServer and ProxyOverride the settings dialog and the registry hold.
#include "http/internet_settings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ivz::http {
namespace {

struct Case {
  bool enable;
  std::string server;
  std::string override_list;
  std::string url;
  std::string proxy;  // the proxy's URL; empty: direct
};

std::string proxy_of(const Case& c) {
  const auto url = net::parse_url(c.url);
  EXPECT_TRUE(url) << c.url;
  if (!url) return "<bad url>";
  const auto proxy = internet_settings_proxy_for({c.enable, c.server, c.override_list}, *url);
  if (!proxy) return "";
  EXPECT_FALSE(proxy->no_proxy) << "the environment's NO_PROXY is added by the caller";
  return proxy->url;
}

TEST(InternetSettingsTest, ChoosesTheProxyOfTheUrlsScheme) {
  const std::vector<Case> cases = {
      // off, or nothing named
      {false, "proxy:3128", "", "https://erp.example/", ""},
      {true, "", "", "https://erp.example/", ""},
      {true, " ; ", "", "https://erp.example/", ""},
      // one address for every scheme: an HTTP proxy
      {true, "proxy:3128", "", "https://erp.example/", "http://proxy:3128/"},
      {true, "proxy:3128", "", "http://erp.example/", "http://proxy:3128/"},
      {true, " proxy:3128 ", "", "http://erp.example/", "http://proxy:3128/"},
      {true, "10.0.0.5:8080", "", "https://erp.example/a?b", "http://10.0.0.5:8080/"},
      // one per scheme
      {true, "http=web:80;https=secure:8443", "", "http://erp.example/", "http://web/"},
      {true, "http=web:80;https=secure:8443", "", "https://erp.example/", "http://secure:8443/"},
      {true, "HTTPS=secure:8443", "", "https://erp.example/", "http://secure:8443/"},
      {true, "http = web:81 ; https = secure:8443", "", "http://erp.example/", "http://web:81/"},
      // a scheme without its own entry: an address for every scheme, then SOCKS 4
      {true, "http=web:80", "", "https://erp.example/", ""},
      {true, "ftp=files:21;https=secure:8443", "", "http://erp.example/", ""},
      {true, "http=web:80;socks=socks:1080", "", "https://erp.example/", "socks4://socks:1080"},
      {true, "socks=socks:1080", "", "http://erp.example/", "socks4://socks:1080"},
      {true, "socks=socks:1080;all:3128", "", "https://erp.example/", "http://all:3128/"},
      {true, "https=;socks=socks:1080", "", "https://erp.example/", "socks4://socks:1080"},
      // an address with its own scheme keeps it; one the client cannot speak is direct
      {true, "https=socks5://socks:1080", "", "https://erp.example/", "socks5://socks:1080"},
      {true, "https://secure:8443", "", "http://erp.example/", "https://secure:8443/"},
      {true, "https=ftp://files:21", "", "https://erp.example/", ""},
      {true, "proxy name:3128", "", "https://erp.example/", ""},
      // only HTTP and HTTPS URLs use a proxy
      {true, "proxy:3128", "", "ws://erp.example/", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.server + " / " + c.url);
    EXPECT_EQ(proxy_of(c), c.proxy);
  }
}

TEST(InternetSettingsTest, TheExceptionsGoDirect) {
  const std::vector<Case> cases = {
      // <local>: host names without a dot
      {true, "proxy:3128", "<local>", "http://intranet/", ""},
      {true, "proxy:3128", "<local>", "http://intranet.example/", "http://proxy:3128/"},
      {true, "proxy:3128", "<local>", "http://10.1.2.3/", "http://proxy:3128/"},
      // wildcards and exact names, case-insensitive, with spaces or `;` between
      {true, "proxy:3128", "*.example.com", "https://api.Example.com/", ""},
      {true, "proxy:3128", "*.example.com", "https://example.com/", "http://proxy:3128/"},
      {true, "proxy:3128", "*.example.com", "https://api.example.org/", "http://proxy:3128/"},
      {true, "proxy:3128", "10.*", "http://10.1.2.3/", ""},
      {true, "proxy:3128", "10.*", "http://110.1.2.3/", "http://proxy:3128/"},
      {true, "proxy:3128", "192.168.*;<local>", "http://192.168.1.20/", ""},
      {true, "proxy:3128", "erp.example; *.corp", "https://ERP.example/", ""},
      {true, "proxy:3128", "erp.example *.corp", "https://x.corp/", ""},
      {true, "proxy:3128", "erp.example", "https://erp.example.org/", "http://proxy:3128/"},
      {true, "proxy:3128", "*", "https://erp.example/", ""},
      {true, "proxy:3128", "e*p.ex*le", "https://erp.example/", ""},
      {true, "proxy:3128", ";;", "https://erp.example/", "http://proxy:3128/"},
      // loopback never uses the proxy, unless <-loopback> says it does
      {true, "proxy:3128", "", "http://localhost:8080/", ""},
      {true, "proxy:3128", "", "http://127.0.0.1:47802/", ""},
      {true, "proxy:3128", "", "http://[::1]/", ""},
      {true, "proxy:3128", "<-loopback>", "http://127.0.0.1/", "http://proxy:3128/"},
      {true, "proxy:3128", "<-loopback>;127.*", "http://127.0.0.1/", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.override_list + " / " + c.url);
    EXPECT_EQ(proxy_of(c), c.proxy);
  }
}

}  // namespace
}  // namespace ivz::http
