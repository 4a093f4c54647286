/*
 * Works out which proxy, if there is one, a single URL goes through, from the three settings
 * values alone. The public function at the end rules out the direct cases first (switch off,
 * another scheme, an exempt host), then picks one address from the server list and has
 * net::parse_proxy turn it into settings. Nothing is kept between calls. The helpers pass views
 * into the caller's strings, so those strings must stay alive and unchanged until the call
 * returns.
 */
#include "http/internet_settings.h"

#include <algorithm>
#include <string_view>
#include <vector>

namespace ivz::http {
namespace {

std::string_view trimmed(std::string_view text) {
  const auto is_space = [](char c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

// The non-empty entries of a list separated by `;` (Windows also accepts
// spaces between the entries of ProxyOverride).
std::vector<std::string_view> entries_of(std::string_view list, std::string_view separators) {
  std::vector<std::string_view> entries;
  while (!list.empty()) {
    const std::size_t end = std::min(list.find_first_of(separators), list.size());
    if (auto entry = trimmed(list.substr(0, end)); !entry.empty()) entries.push_back(entry);
    // The last entry may have no separator behind it: for "b", end is 1 and end + 1 would pass the
    // size, so the cut is held to 1 and the loop ends.
    list.remove_prefix(std::min(end + 1, list.size()));
  }
  return entries;
}

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) {
    return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  });
  return out;
}

// `*` stands for any run of characters; everything else matches itself.
bool wildcard_match(std::string_view pattern, std::string_view text) {
  if (pattern.empty()) return text.empty();
  if (pattern.front() == '*') {
    for (std::size_t skip = 0; skip <= text.size(); ++skip) {
      if (wildcard_match(pattern.substr(1), text.substr(skip))) return true;
    }
    return false;
  }
  return !text.empty() && pattern.front() == text.front() &&
         wildcard_match(pattern.substr(1), text.substr(1));
}

bool is_loopback(std::string_view host) {
  return host == "localhost" || host.ends_with(".localhost") || host.starts_with("127.") ||
         host == "[::1]";
}

bool bypasses(std::string_view override_list, const std::string& host) {
  const auto entries = entries_of(override_list, "; \t");
  const bool loopback_bypassed =
      std::find(entries.begin(), entries.end(), "<-loopback>") == entries.end();
  if (loopback_bypassed && is_loopback(host)) return true;
  return std::any_of(entries.begin(), entries.end(), [&](std::string_view entry) {
    // An IPv6 host such as "[2001:db8::1]" has no dot either; the bracket test keeps it from
    // passing as a local name.
    if (entry == "<local>") return host.find('.') == std::string::npos && !host.starts_with("[");
    return wildcard_match(lower(entry), host);
  });
}

// An address may carry its own scheme ("http=socks5://proxy:1080").
std::string proxy_url(std::string_view default_scheme, std::string_view address) {
  if (address.find("://") != std::string_view::npos) return std::string(address);
  return std::string(default_scheme) + "://" + std::string(address);
}

// The proxy ProxyServer names for `scheme`: the scheme's own entry, then an
// address for every scheme, then SOCKS.
std::optional<std::string> proxy_url_for(std::string_view server, std::string_view scheme) {
  std::optional<std::string> every_scheme;
  std::optional<std::string> socks;
  for (std::string_view entry : entries_of(server, ";")) {
    const std::size_t equals = entry.find('=');
    if (equals == std::string_view::npos) {
      if (!every_scheme) every_scheme = proxy_url("http", entry);
      continue;
    }
    const std::string name = lower(trimmed(entry.substr(0, equals)));
    const std::string_view address = trimmed(entry.substr(equals + 1));
    if (address.empty()) continue;
    if (name == scheme) return proxy_url("http", address);
    if (name == "socks" && !socks) socks = proxy_url("socks4", address);
  }
  return every_scheme ? every_scheme : socks;
}

}  // namespace

std::optional<net::ProxySettings> internet_settings_proxy_for(const InternetSettings& settings,
                                                              const net::Url& url) {
  if (!settings.proxy_enable) return std::nullopt;
  const std::string& scheme = url.record().scheme;
  if (scheme != "http" && scheme != "https") return std::nullopt;
  // The comparisons in bypasses() are exact, so the host has to be in lower case by now.
  if (bypasses(settings.proxy_override, lower(url.hostname()))) return std::nullopt;
  const auto chosen = proxy_url_for(settings.proxy_server, scheme);
  if (!chosen) return std::nullopt;
  auto proxy = net::parse_proxy(*chosen);
  if (!proxy) return std::nullopt;  // a kind the client cannot speak: go direct
  return std::move(*proxy);
}

}  // namespace ivz::http
