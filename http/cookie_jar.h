// The cookie jar every bridge request shares: storage by RFC 6265 section 5.3
// and retrieval by section 5.4, under one lock that is never held during file
// I/O. Cookies are kept per domain, so a lookup reads the buckets of the
// request's host and its parent domains only, whatever the jar's size.
//
// The jar is bounded as browsers' jars are, so that no server can fill it
// until every request carries a header too large to be accepted: at most
// kMaxCookiesPerDomain cookies per domain and kMaxCookies in all. A store
// over a limit drops its expired cookies first, then the least recently used
// (set or sent).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/result.h"
#include "http/cookie.h"
#include "http/cookie_bucket.h"
#include "http/cookie_provider.h"
#include "http/utc_time.h"

namespace ivz::http {

// RFC 6265 section 6.1 asks for at least 50 and 3,000; browsers keep about
// 180 per domain.
inline constexpr std::size_t kMaxCookiesPerDomain = 180;
inline constexpr std::size_t kMaxCookies = 3000;

class CookieJar final : public CookieProvider {
 public:
  using Clock = std::function<UtcTime()>;

  explicit CookieJar(Clock clock = utc_now);

  // CookieProvider. Values that are not UTF-8 or not a cookie are skipped;
  // true when a cookie was stored or removed.
  std::string cookie_header_for(std::string_view url) override;
  bool store_response_cookies(std::string_view url,
                              const std::vector<std::string>& set_cookie_values) override;

  // Puts cookies read from the cookie file into the jar in their order, in
  // time proportional to their number: an expired one is dropped, a later one
  // replaces an earlier one with the same domain, path and name, and the
  // limits keep the last ones of the file.
  void add_loaded(std::vector<Cookie> cookies);

  // The start-up load into an empty jar, in time proportional to the
  // cookies: `read` hands each cookie of the file to its sink, which puts it
  // in as add_loaded does. When `read` fails the jar stays empty and its
  // failure is the answer.
  using CookieReader = std::function<Result<void>(const CookieSink&)>;
  Result<void> load(const CookieReader& read);

  // Copies of the persistent, unexpired cookies, the least recently used
  // first: what a save writes. Loading puts cookies in file order, each used
  // after the one before, so a reload keeps the order in which the limits
  // evict them.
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
  void add_loaded_locked(Cookie cookie, UtcTime now);
  // Eviction, in three steps: within a batch of stores, only a bucket or a
  // jar twice over its limit is brought down to it, so that the work per
  // cookie stays constant; at the end of the batch every bucket and the jar
  // are brought down to their limits.
  void trim_far_over_limits_locked(const std::string& domain, UtcTime now);
  void trim_to_limits_locked(UtcTime now);
  void limit_bucket_locked(CookieBucket& bucket, UtcTime now);
  void limit_jar_locked(UtcTime now);
  void erase_empty_buckets_locked();
  void collect_matching_locked(std::string_view bucket_domain, const CookieRequest& request,
                               bool exact_host, UtcTime now, std::uint64_t use,
                               std::vector<CookieBucket::Match>& out);

  Clock clock_;
  mutable std::mutex mutex_;
  std::unordered_map<std::string, CookieBucket, StringHash, std::equal_to<>> buckets_;
  std::uint64_t next_creation_ = 0;
  std::uint64_t next_use_ = 0;
  std::size_t size_ = 0;
};

}  // namespace ivz::http
