// https://www.rfc-editor.org/rfc/rfc6265#section-5.3
#include "http/cookie.h"

#include "http/cookie_rules.h"
#include "net/url.h"

namespace ivz::http {
namespace {

// Step 3: Max-Age wins over Expires; neither makes a session cookie.
std::optional<UtcTime> expiry_of(const RawCookie& raw, UtcTime now) {
  if (raw.max_age) {
    // 5.2.2: zero or less is the earliest instant.
    return *raw.max_age <= 0 ? kEarliestUtcTime : add_seconds_clamped(now, *raw.max_age);
  }
  return raw.expires;
}

// Steps 4 and 6. The Domain attribute loses its leading dot and its case
// (5.2.3); an IP address is only ever its own domain, so a cookie for one is
// host-only.
std::optional<CookieDomain> domain_of(const RawCookie& raw, const CookieRequest& request) {
  std::string_view attribute = raw.domain ? std::string_view(*raw.domain) : std::string_view();
  if (attribute.starts_with('.')) attribute.remove_prefix(1);
  if (attribute.empty()) return CookieDomain{CookieDomainKind::kHostOnly, request.host};
  const auto domain = canonicalize_domain(attribute);
  if (!domain || !domain_matches(request.host, *domain)) return {};
  if (is_ip_address(request.host)) return CookieDomain{CookieDomainKind::kHostOnly, request.host};
  return CookieDomain{CookieDomainKind::kSuffix, *domain};
}

}  // namespace

std::optional<CookieRequest> cookie_request_from_url(std::string_view url) {
  const auto parsed = net::parse_url(url);
  if (!parsed || !parsed->record().host || parsed->record().host->empty()) return {};
  return CookieRequest{parsed->record().scheme, *parsed->record().host, parsed->pathname()};
}

std::optional<Cookie> cookie_from_response(const RawCookie& raw, const CookieRequest& request,
                                           UtcTime now) {
  auto domain = domain_of(raw, request);
  if (!domain) return {};
  // Step 10: a script-only (non-HTTP) source may not set HttpOnly cookies.
  if (raw.http_only && !request.is_http()) return {};
  // https://httpwg.org/http-extensions/draft-ietf-httpbis-rfc6265bis.html#section-5.7
  // step 14: only a secure origin sets a Secure cookie.
  if (raw.secure && !request.is_secure()) return {};
  Cookie cookie;
  cookie.raw = raw;
  cookie.expires = expiry_of(raw, now);
  cookie.domain = std::move(*domain);
  // Step 7.
  cookie.path =
      raw.path ? CookiePath{*raw.path, true} : CookiePath{default_path(request.path), false};
  return cookie;
}

}  // namespace ivz::http
