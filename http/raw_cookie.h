// One cookie as a Set-Cookie header gave it: name, value and the attributes
// it came with, before the jar decides its domain, path and expiry.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "http/utc_time.h"

namespace ivz::http {

enum class SameSite { kStrict, kLax, kNone };

struct RawCookie {
  std::string name{};
  std::string value{};
  bool http_only = false;
  std::optional<SameSite> same_site{};
  bool partitioned = false;
  bool secure = false;
  std::optional<std::string> path{};    // the last Path that starts with "/"
  std::optional<std::string> domain{};  // the last non-empty Domain, as written
  std::optional<std::int64_t> max_age{};
  std::optional<UtcTime> expires{};

  friend bool operator==(const RawCookie&, const RawCookie&) = default;
};

// The cookie in Set-Cookie syntax, attributes in a fixed order: "<name>=<value>",
// then "HttpOnly", "SameSite=", "Partitioned", "Secure", "Path=", "Domain=",
// "Max-Age=", "Expires=" (IMF-fixdate), each after "; ". "Secure" is also
// written for a Partitioned cookie and for SameSite=None, which a browser
// accepts only on a secure cookie.
std::string to_set_cookie_string(const RawCookie& cookie);

}  // namespace ivz::http
