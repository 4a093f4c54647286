#include "http/cookie_jar.h"

#include <algorithm>

#include "base/check.h"
#include "http/cookie_rules.h"
#include "http/set_cookie_parser.h"

namespace ivz::http {
namespace {

// Every cookie path that `path` path-matches: itself, and each prefix that
// ends with "/" or is followed by one.
std::vector<std::string_view> paths_matched_by(std::string_view path) {
  std::vector<std::string_view> paths{path};
  for (std::size_t slash = path.find('/'); slash != std::string_view::npos;
       slash = path.find('/', slash + 1)) {
    if (slash > 0) paths.push_back(path.substr(0, slash));
    if (slash + 1 < path.size()) paths.push_back(path.substr(0, slash + 1));
  }
  return paths;
}

// The newest `keep` of `recency` stay: everything used before the oldest of
// them goes. Linear in the number of cookies (no sort).
CookieBucket::Recency oldest_kept(std::vector<CookieBucket::Recency>& recency, std::size_t keep) {
  const auto oldest = recency.end() - static_cast<std::ptrdiff_t>(keep);
  std::nth_element(recency.begin(), oldest, recency.end());
  return *oldest;
}

}  // namespace

CookieJar::CookieJar(Clock clock) : clock_(std::move(clock)) {}

bool CookieJar::store_response_cookies(std::string_view url,
                                       const std::vector<std::string>& set_cookie_values) {
  const auto request = cookie_request_from_url(url);
  if (!request) return false;
  const UtcTime now = clock_();
  // Parsing needs no lock; only the store itself is under it.
  std::vector<Cookie> cookies;
  for (const std::string& value : set_cookie_values) {
    const auto raw = parse_set_cookie(value);
    if (!raw) continue;
    if (auto cookie = cookie_from_response(*raw, *request, now)) {
      cookies.push_back(std::move(*cookie));
    }
  }
  if (cookies.empty()) return false;
  bool changed = false;
  std::lock_guard lock(mutex_);
  for (Cookie& cookie : cookies) {
    // An insecure origin may neither replace nor shadow a Secure cookie.
    if (!request->is_secure() && shadows_secure_cookie_locked(cookie)) continue;
    const std::string domain = cookie.domain.value;
    changed |= store_locked(std::move(cookie), now, request->is_http());
    trim_far_over_limits_locked(domain, now);
  }
  trim_to_limits_locked(now);
  return changed;
}

// https://httpwg.org/http-extensions/draft-ietf-httpbis-rfc6265bis.html#section-5.7
// step 15: a Secure cookie of the same name whose domain domain-matches the
// new one's (or the other way round) and whose path the new path
// path-matches. Only cookies from insecure origins ask, so walking every
// domain is no cost on the usual road.
bool CookieJar::shadows_secure_cookie_locked(const Cookie& cookie) const {
  const std::string& domain = cookie.domain.value;
  const auto paths = paths_matched_by(cookie.path.value);
  for (const auto& [bucket_domain, bucket] : buckets_) {
    if (!domain_matches(bucket_domain, domain) && !domain_matches(domain, bucket_domain)) continue;
    for (const std::string_view path : paths) {
      const auto found = bucket.find(cookie.raw.name, path);
      if (found && bucket.secure(*found)) return true;
    }
  }
  return false;
}

// https://www.rfc-editor.org/rfc/rfc6265#section-5.3, steps 11 and 12, and
// the eviction of expired cookies: an expired cookie only removes its twin.
bool CookieJar::store_locked(Cookie cookie, UtcTime now, bool from_http) {
  CookieBucket& bucket = buckets_[cookie.domain.value];
  std::uint64_t creation = next_creation_++;
  bool changed = false;
  if (const auto old = bucket.find(cookie.raw.name, cookie.path.value)) {
    // Step 11.2: a non-HTTP source cannot replace an HttpOnly cookie.
    if (!from_http && bucket.http_only(*old)) return false;
    creation = bucket.creation(*old);  // step 11.3
    bucket.erase(*old);                // step 11.4
    --size_;
    changed = true;
  }
  if (cookie.expired_at(now)) {
    if (bucket.empty()) buckets_.erase(cookie.domain.value);
    return changed;
  }
  bucket.insert(std::move(cookie), creation, next_use_++);  // step 12
  ++size_;
  return true;
}

void CookieJar::add_loaded(std::vector<Cookie> cookies) {
  const UtcTime now = clock_();
  std::lock_guard lock(mutex_);
  for (Cookie& cookie : cookies) add_loaded_locked(std::move(cookie), now);
  trim_to_limits_locked(now);
}

Result<void> CookieJar::load(const CookieReader& read) {
  const UtcTime now = clock_();
  std::lock_guard lock(mutex_);
  IVZ_CHECK(size_ == 0, "the cookie file is loaded into an empty jar");
  auto loaded = read([&](Cookie cookie) { add_loaded_locked(std::move(cookie), now); });
  if (!loaded) {
    buckets_.clear();
    size_ = 0;
    return loaded;
  }
  trim_to_limits_locked(now);
  return {};
}

void CookieJar::add_loaded_locked(Cookie cookie, UtcTime now) {
  if (cookie.expired_at(now)) return;
  const std::string domain = cookie.domain.value;
  store_locked(std::move(cookie), now, true);
  trim_far_over_limits_locked(domain, now);
}

void CookieJar::trim_far_over_limits_locked(const std::string& domain, UtcTime now) {
  const auto found = buckets_.find(domain);
  if (found != buckets_.end() && found->second.size() > 2 * kMaxCookiesPerDomain) {
    limit_bucket_locked(found->second, now);
    if (found->second.empty()) buckets_.erase(found);
  }
  if (size_ > 2 * kMaxCookies) {
    limit_jar_locked(now);
    erase_empty_buckets_locked();
  }
}

void CookieJar::trim_to_limits_locked(UtcTime now) {
  for (auto& [domain, bucket] : buckets_) {
    if (bucket.size() > kMaxCookiesPerDomain) limit_bucket_locked(bucket, now);
  }
  if (size_ > kMaxCookies) limit_jar_locked(now);
  erase_empty_buckets_locked();
}

void CookieJar::limit_bucket_locked(CookieBucket& bucket, UtcTime now) {
  size_ -= bucket.evict_expired(now);
  if (bucket.size() <= kMaxCookiesPerDomain) return;
  std::vector<CookieBucket::Recency> recency;
  bucket.collect_recency(recency);
  size_ -= bucket.evict_used_before(oldest_kept(recency, kMaxCookiesPerDomain));
}

void CookieJar::limit_jar_locked(UtcTime now) {
  for (auto& [domain, bucket] : buckets_) size_ -= bucket.evict_expired(now);
  if (size_ <= kMaxCookies) return;
  std::vector<CookieBucket::Recency> recency;
  recency.reserve(size_);
  for (const auto& [domain, bucket] : buckets_) bucket.collect_recency(recency);
  const CookieBucket::Recency threshold = oldest_kept(recency, kMaxCookies);
  for (auto& [domain, bucket] : buckets_) size_ -= bucket.evict_used_before(threshold);
}

void CookieJar::erase_empty_buckets_locked() {
  std::erase_if(buckets_, [](const auto& entry) { return entry.second.empty(); });
}

// https://www.rfc-editor.org/rfc/rfc6265#section-5.4, step 1 for the cookies
// of one domain. Expired cookies met on the way are evicted.
void CookieJar::collect_matching_locked(std::string_view bucket_domain,
                                        const CookieRequest& request, bool exact_host, UtcTime now,
                                        std::uint64_t use, std::vector<CookieBucket::Match>& out) {
  const auto found = buckets_.find(bucket_domain);
  if (found == buckets_.end()) return;
  CookieBucket& bucket = found->second;
  size_ -= bucket.evict_expired(now);
  if (bucket.empty()) {
    buckets_.erase(found);
    return;
  }
  bucket.collect_matching(request.path, exact_host, request.is_secure(), request.is_http(), use,
                          out);
}

// https://www.rfc-editor.org/rfc/rfc6265#section-5.4
std::string CookieJar::cookie_header_for(std::string_view url) {
  const auto request = cookie_request_from_url(url);
  if (!request) return {};
  const UtcTime now = clock_();
  std::lock_guard lock(mutex_);
  std::vector<CookieBucket::Match> matching;
  const std::uint64_t use = next_use_++;  // what is sent counts as used
  // The host itself, then each parent domain: the only buckets whose cookies
  // can domain-match (an IP address matches only itself).
  const std::string_view host = request->host;
  collect_matching_locked(host, *request, true, now, use, matching);
  if (!is_ip_address(host)) {
    for (std::size_t dot = host.find('.'); dot != std::string_view::npos;
         dot = host.find('.', dot + 1)) {
      const std::string_view parent = host.substr(dot + 1);
      if (!parent.empty()) collect_matching_locked(parent, *request, false, now, use, matching);
    }
  }
  // Step 2: longer paths first, then earlier creation.
  std::sort(matching.begin(), matching.end(),
            [](const CookieBucket::Match& a, const CookieBucket::Match& b) {
              return a.path_length != b.path_length ? a.path_length > b.path_length
                                                    : a.creation < b.creation;
            });
  // Step 4. (Step 3, the last-access time, was set as the cookies were
  // collected.)
  std::string header;
  for (const CookieBucket::Match& match : matching) {
    if (!header.empty()) header += "; ";
    header += match.pair;
  }
  return header;
}

std::vector<Cookie> CookieJar::persistent_cookies() const {
  const UtcTime now = clock_();
  std::vector<std::pair<CookieBucket::Recency, const Cookie*>> kept;
  std::vector<Cookie> copies;
  std::lock_guard lock(mutex_);
  for (const auto& [domain, bucket] : buckets_) bucket.collect_persistent(now, kept);
  std::sort(kept.begin(), kept.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  copies.reserve(kept.size());
  for (const auto& [recency, cookie] : kept) copies.push_back(*cookie);
  return copies;
}

std::size_t CookieJar::size() const {
  std::lock_guard lock(mutex_);
  return size_;
}

}  // namespace ivz::http
