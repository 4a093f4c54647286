// What a caller hands to the HttpClient and what it gets back first: the
// request with its per-request policies, and the response head.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/shared_bytes.h"
#include "net/proxy.h"

namespace ivz::net {

// Header pairs in the order they are sent or arrived; names keep their case.
using HeaderList = std::vector<std::pair<std::string, std::string>>;

// The first value of `name` (compared without case), if any.
std::optional<std::string> find_header(const HeaderList& headers, std::string_view name);

struct RedirectPolicy {
  // Follow at most `max` redirects in a row; with `follow` off the redirect
  // response itself is the answer.
  bool follow = true;
  std::uint32_t max = 10;

  static RedirectPolicy none() { return {false, 0}; }
  static RedirectPolicy limited(std::uint32_t max) { return {true, max}; }
};

// A request body, never changed once made: a redirect's next hop and the
// transfer that sends it hold the same bytes instead of a copy each.
using RequestBody = std::optional<SharedBytes>;

struct HttpRequest {
  std::string method = "GET";  // sent with its letters unchanged
  std::string url;             // an absolute http or https URL, serialised (href)
  HeaderList headers;
  RequestBody body;
  RedirectPolicy redirects;
  std::optional<std::chrono::milliseconds> connect_timeout;
  // Covers the whole exchange, the body included.
  std::optional<std::chrono::milliseconds> total_timeout;
  // The transfer fails once less than a byte a second has moved (sent or
  // received) for this long: a server that stopped answering. A transfer
  // paused for a slow reader is not stalled. Without a connect_timeout it
  // also limits the connection and TLS set-up. None: only the other limits.
  std::optional<std::chrono::seconds> stall_limit = std::chrono::seconds(60);
  std::optional<ProxySettings> proxy;  // else the system's proxy configuration
  std::string user_agent;              // sent unless `headers` has its own
};

struct HttpResponseHead {
  int status = 0;
  HeaderList headers;  // of the final response, after redirects
  std::string url;     // the final URL
};

}  // namespace ivz::net
