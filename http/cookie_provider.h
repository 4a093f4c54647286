// What the HTTP bridge asks of a cookie jar: the cookies to send with a
// request, and storing what a response set. Each hop of a redirect chain goes
// through both, so the jar sees every response.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ivz::http {

class CookieProvider {
 public:
  virtual ~CookieProvider() = default;

  // The value of the Cookie header for a request to `url` (a serialised
  // absolute URL); empty when no cookie applies, and then no header is sent.
  virtual std::string cookie_header_for(std::string_view url) = 0;

  // Stores the Set-Cookie values of a response to `url`, in arrival order.
  // Returns true when the stored cookies changed (the caller may then save).
  virtual bool store_response_cookies(std::string_view url,
                                      const std::vector<std::string>& set_cookie_values) = 0;
};

}  // namespace ivz::http
