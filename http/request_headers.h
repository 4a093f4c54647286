// The request headers of a bridged request: the page's list without the names
// the page may not set, then the bridge's own headers.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "net/http_request.h"

namespace ivz::http {

// The bridge's product token, sent as User-Agent unless the page sends one.
inline constexpr const char* kBridgeUserAgent = "ivoreze-http/1.0.0";

inline constexpr const char* kInvalidHeaderName = "invalid HTTP header name";
inline constexpr const char* kInvalidHeaderValue = "failed to parse header value";

// Names the page may not set (compared without case): the connection's own
// headers, those that carry the caller's identity (cookie, origin, referer),
// and every name beginning with "proxy-" or "sec-".
bool is_forbidden_request_header(std::string_view name);

// The page's pairs in its order: an invalid name fails with
// kInvalidHeaderName, a forbidden name is dropped, a value with a control
// byte (other than tab) fails with kInvalidHeaderValue. Repeated names keep
// every value.
Result<net::HeaderList> clean_page_headers(const net::HeaderList& page_headers);

struct BridgeHeaderInputs {
  std::string_view method;
  bool has_body = false;
  std::string_view page_origin;  // "app://localhost"
};

// Appends the bridge's headers: "content-length: 0" for a POST or PUT
// without body, "accept-encoding: identity" next to a "range", the bridge's
// "user-agent" unless the page sent one, the calling page's "origin", and
// "accept: */*" unless the page sent an Accept.
void add_bridge_headers(net::HeaderList& headers, const BridgeHeaderInputs& inputs);

}  // namespace ivz::http
