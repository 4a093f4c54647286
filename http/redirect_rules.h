// How a bridged request goes on after a redirect response: the Fetch
// standard's HTTP-redirect fetch, for the bridge's own redirect loop (the
// bridge follows redirects itself so that the cookie jar sees every hop).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "net/http_request.h"
#include "net/url.h"

namespace ivz::http {

// One request of a redirect chain, without its cookies (each hop asks the jar).
struct Hop {
  std::string method;
  net::Url url{net::UrlRecord{}};
  net::HeaderList headers;
  net::RequestBody body;  // shared with the hops before and after
};

// 301, 302, 303, 307 and 308.
bool is_redirect_status(int status);

// https://fetch.spec.whatwg.org/#concept-http-redirect-fetch
// The request that follows the response `status`/`headers` to `current`, or
// nothing when the response is the final one (not a redirect, or no Location).
// A Location that is not an http(s) URL fails with
// "error following redirect for url (<current url>)".
Result<std::optional<Hop>> follow_redirect(const Hop& current, int status,
                                           const net::HeaderList& headers);

// "error following redirect for url (<url>)".
std::string redirect_error(const net::Url& url);

}  // namespace ivz::http
