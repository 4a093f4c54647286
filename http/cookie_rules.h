// The matching rules of RFC 6265 section 5.1: canonical host names, domain
// matching (5.1.3), and default paths and path matching (5.1.4).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ivz::http {

// A host as the URL parser serialises it: dotted-decimal IPv4 or "[...]" IPv6.
bool is_ip_address(std::string_view host);

// 5.1.2: a Domain attribute value in the form hosts are compared in: lower
// case, and A-labels for a non-ASCII name. Nothing when it has no such form.
std::optional<std::string> canonicalize_domain(std::string_view domain);

// 5.1.3: `host` is `domain`, or a host name (not an IP address) that ends
// with "." + `domain`. Both canonical.
bool domain_matches(std::string_view host, std::string_view domain);

// 5.1.4: the request path up to, not including, its last "/"; "/" when that
// would be empty or the path does not start with "/".
std::string default_path(std::string_view request_path);

// 5.1.4: the paths are equal, or `cookie_path` is a prefix of
// `request_path` that ends with "/" or is followed by "/".
bool path_matches(std::string_view request_path, std::string_view cookie_path);

}  // namespace ivz::http
