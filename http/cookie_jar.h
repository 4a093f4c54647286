// The cookie jar every bridge request shares: storage by RFC 6265 section 5.3
// and retrieval by section 5.4, under one lock that is never held during file
// I/O. Cookies are kept per domain, so a lookup reads the buckets of the
// request's host and its parent domains only, whatever the jar's size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "http/cookie.h"
#include "http/cookie_bucket.h"
#include "http/cookie_provider.h"
#include "http/utc_time.h"

namespace ivz::http {

class CookieJar final : public CookieProvider {
 public:
  using Clock = std::function<UtcTime()>;

  explicit CookieJar(Clock clock = utc_now);

  // CookieProvider. Values that are not UTF-8 or not a cookie are skipped;
  // true when a cookie was stored or removed.
  std::string cookie_header_for(std::string_view url) override;
  bool store_response_cookies(std::string_view url,
                              const std::vector<std::string>& set_cookie_values) override;

  // Puts cookies read from the cookie file into the jar in their order: an
  // expired one is dropped, a later one replaces an earlier one with the same
  // domain, path and name.
  void add_loaded(std::vector<Cookie> cookies);

  // Copies of the persistent, unexpired cookies in creation order: what a
  // save writes.
  std::vector<Cookie> persistent_cookies() const;

  std::size_t size() const;

 private:
  struct StringHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const {
      return std::hash<std::string_view>{}(text);
    }
  };

  bool store_locked(Cookie cookie, UtcTime now, bool from_http);
  bool shadows_secure_cookie_locked(const Cookie& cookie) const;
  void collect_matching_locked(std::string_view bucket_domain, const CookieRequest& request,
                               bool exact_host, UtcTime now, std::vector<CookieBucket::Match>& out);

  Clock clock_;
  mutable std::mutex mutex_;
  std::unordered_map<std::string, CookieBucket, StringHash, std::equal_to<>> buckets_;
  std::uint64_t next_creation_ = 0;
  std::size_t size_ = 0;
};

}  // namespace ivz::http
