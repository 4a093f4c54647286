// A cookie as the jar keeps it: the raw cookie, and the path, domain and
// expiry that the storage model of RFC 6265 section 5.3 decided for it.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "http/raw_cookie.h"
#include "http/utc_time.h"

namespace ivz::http {

struct CookiePath {
  std::string value{};
  bool from_attribute = false;  // false: the default path of the request URL

  friend bool operator==(const CookiePath&, const CookiePath&) = default;
};

enum class CookieDomainKind {
  kHostOnly,    // no Domain attribute: sent to the request's host only
  kSuffix,      // a Domain attribute: sent to that domain and its subdomains
  kNotPresent,  // kept from a file; never sent
  kEmpty,       // kept from a file; never sent
};

struct CookieDomain {
  CookieDomainKind kind = CookieDomainKind::kNotPresent;
  std::string value{};  // empty for kNotPresent and kEmpty

  friend bool operator==(const CookieDomain&, const CookieDomain&) = default;
};

struct Cookie {
  RawCookie raw{};
  CookiePath path{};
  CookieDomain domain{};
  std::optional<UtcTime> expires{};  // nothing: ends with the session

  bool persistent() const { return expires.has_value(); }
  // Expired once its expiry instant is not later than `now`.
  bool expired_at(UtcTime now) const { return expires && *expires <= now; }

  friend bool operator==(const Cookie&, const Cookie&) = default;
};

// Takes cookies one by one (a file being read hands them to the jar so).
using CookieSink = std::function<void(Cookie)>;

// The parts of a request URL the storage and retrieval rules read.
struct CookieRequest {
  std::string scheme{};
  std::string host{};  // canonical, as the URL parser serialises it
  std::string path{};

  // Only http and https requests see and set HttpOnly cookies.
  bool is_http() const { return scheme == "http" || scheme == "https"; }
  bool is_secure() const { return scheme == "https"; }
};

// Nothing for a URL that does not parse or has no host.
std::optional<CookieRequest> cookie_request_from_url(std::string_view url);

// Steps 2 to 10 of the storage model: the cookie that `raw`, received for
// `request` at `now`, makes; nothing when it is to be ignored (a Domain the
// host does not domain-match, HttpOnly from a non-HTTP URL, Secure from a
// URL that is not https).
std::optional<Cookie> cookie_from_response(const RawCookie& raw, const CookieRequest& request,
                                           UtcTime now);

}  // namespace ivz::http
