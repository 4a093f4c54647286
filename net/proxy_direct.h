// A request that must not go through any proxy, not even one the proxy
// environment variables name (an explicit proxy choice that leaves a URL's
// scheme without a proxy).
#pragma once

#include "net/proxy.h"

namespace ivz::net {

// An empty proxy URL: the client then connects directly.
inline ProxySettings direct_connection() { return ProxySettings{}; }

}  // namespace ivz::net
