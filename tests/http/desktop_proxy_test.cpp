// The system's proxy configuration when the page gives none: the proxy
// environment variables first, then the desktop's own setting. The desktop
// setting is made through its documented interface, GSettings
// (org.gnome.system.proxy), on GLib's in-memory settings backend, in a GNOME
// session as GLib's resolver sees it.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include "http/system_proxy.h"
#include "tests/http/bridge_harness.h"
#include "tests/support/connect_proxy.h"
#include "tests/support/https_server.h"

namespace ivz::http {
namespace {

using testing::Bridge;
using testing::get_config;

// Changes reach GLib's resolver as signals on the default main context.
void dispatch_settings_signals() {
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

void set_desktop_proxy(const char* mode, int https_port, std::vector<const char*> ignore_hosts) {
  GSettings* proxy = g_settings_new("org.gnome.system.proxy");
  GSettings* https = g_settings_new("org.gnome.system.proxy.https");
  g_settings_set_string(proxy, "mode", mode);
  ignore_hosts.push_back(nullptr);
  g_settings_set_strv(proxy, "ignore-hosts", ignore_hosts.data());
  g_settings_set_string(https, "host", "127.0.0.1");
  g_settings_set_int(https, "port", https_port);
  g_object_unref(https);
  g_object_unref(proxy);
  dispatch_settings_signals();
}

class DesktopProxyTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Before GLib reads them: settings in memory, a GNOME session, and no
    // proxy variables of the machine running the test.
    ::setenv("GSETTINGS_BACKEND", "memory", 1);
    ::setenv("XDG_CURRENT_DESKTOP", "GNOME", 1);
    for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY",
                             "no_proxy", "NO_PROXY"}) {
      ::unsetenv(name);
    }
  }
};

TEST_F(DesktopProxyTest, TheDesktopSettingServesWhatTheEnvironmentLeavesUnset) {
  testing::HttpsServer server;
  server.routes().Get("/hello", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("hello", "text/plain");
  });
  server.start();
  const std::string target = "127.0.0.1:" + std::to_string(server.port());
  testing::ConnectProxy desktop;
  testing::ConnectProxy environment;
  Bridge bridge(server.url(""));

  set_desktop_proxy("manual", desktop.port(), {});
  const auto url = net::parse_url(server.url("/hello"));
  ASSERT_TRUE(url);
  const auto chosen = system_proxy_for(*url);
  ASSERT_TRUE(chosen) << "the desktop's resolver named no proxy";
  EXPECT_EQ(chosen->url, desktop.url() + "/");
  auto exchange = bridge.exchange(get_config(server.url("/hello")));
  ASSERT_TRUE(exchange.ok()) << exchange.error();
  EXPECT_EQ(exchange->body, "hello");
  EXPECT_EQ(desktop.targets(), std::vector<std::string>{target});

  // The environment comes first.
  ::setenv("https_proxy", environment.url().c_str(), 1);
  exchange = bridge.exchange(get_config(server.url("/hello")));
  ::unsetenv("https_proxy");
  ASSERT_TRUE(exchange.ok()) << exchange.error();
  EXPECT_EQ(environment.targets(), std::vector<std::string>{target});
  EXPECT_EQ(desktop.targets().size(), 1u);

  // NO_PROXY still has its say over the desktop's proxy.
  ::setenv("NO_PROXY", "127.0.0.1", 1);
  exchange = bridge.exchange(get_config(server.url("/hello")));
  ::unsetenv("NO_PROXY");
  ASSERT_TRUE(exchange.ok()) << exchange.error();
  EXPECT_EQ(desktop.targets().size(), 1u);

  // The desktop's own exceptions, and its "no proxy" mode.
  set_desktop_proxy("manual", desktop.port(), {"127.0.0.0/8"});
  EXPECT_FALSE(system_proxy_for(*url));
  set_desktop_proxy("none", desktop.port(), {});
  EXPECT_FALSE(system_proxy_for(*url));
  exchange = bridge.exchange(get_config(server.url("/hello")));
  ASSERT_TRUE(exchange.ok()) << exchange.error();
  EXPECT_EQ(desktop.targets().size(), 1u);
  EXPECT_EQ(server.requests().size(), 4u);
}

}  // namespace
}  // namespace ivz::http
