// `plugin:http|fetch` up to the unsent request: the method, the page's
// headers, the scheme, the scope, the client's options and the bridge's own
// headers. Nothing is sent here.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/result.h"
#include "host/access_check.h"
#include "http/client_config.h"
#include "http/redirect_rules.h"
#include "http/request_proxy.h"
#include "http/url_scope.h"
#include "net/http_request.h"

namespace ivz::http {

inline constexpr const char* kInvalidMethod = "invalid HTTP method";
inline constexpr const char* kDangerRefused = "dangerous settings used but are not enabled";
// The final URL of a data: URL response: a reserved host that never resolves.
inline constexpr const char* kDataUrlFinalUrl = "http://data-url.invalid/";
inline constexpr std::uint32_t kDefaultRedirectLimit = 10;

// A request to send over the network, hop by hop.
struct NetworkFetch {
  Hop first;
  bool follow_redirects = true;
  std::uint32_t redirect_limit = kDefaultRedirectLimit;
  std::optional<std::chrono::milliseconds> connect_timeout;  // none: no connect limit
  RequestProxies proxies = RequestProxies::system();
  RequestScope scope;  // every hop must pass it before anything goes out
};

// A response made without the network (a data: URL).
struct ImmediateResponse {
  int status = 200;
  net::HeaderList headers;
  std::string url;
  std::vector<std::uint8_t> body;
  bool head_request = false;  // a HEAD: answered without a body resource id
};

using PreparedFetch = std::variant<NetworkFetch, ImmediateResponse>;

struct FetchInputs {
  std::string_view page_origin;  // the calling page's origin, "app://localhost"
  const CommandScopes& scopes;   // the command's allow and deny values
  UrlScope& scope_cache;
};

// Steps 2 to 10 of `plugin:http|fetch`, in order; every failure is the
// command's error text.
Result<PreparedFetch> prepare_fetch(ClientConfig config, const FetchInputs& inputs);

// "scheme <scheme> not supported".
std::string unsupported_scheme(std::string_view scheme);

}  // namespace ivz::http
