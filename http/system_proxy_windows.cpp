#include <optional>

#include "http/internet_settings.h"
#include "http/internet_settings_registry.h"
#include "http/proxy_environment.h"
#include "http/system_proxy.h"

namespace ivz::http {

std::optional<net::ProxySettings> system_proxy_for(const net::Url& url) {
  if (environment_names_proxy(url.record().scheme)) return std::nullopt;
  const auto settings = read_internet_settings();
  if (!settings) {
    // Settings that cannot be read name no proxy: go direct, as the
    // system's own clients do.
    return std::nullopt;
  }
  auto chosen = internet_settings_proxy_for(*settings, url);
  // The settings already applied their own exceptions; NO_PROXY still has its say.
  if (chosen) chosen->no_proxy = environment_no_proxy().value_or("");
  return chosen;
}

}  // namespace ivz::http
