// One domain's cookies, laid out for lookups: a small record per cookie, and
// one text buffer with every cookie's path and "<name>=<value>" pair side by
// side, so a lookup reads a few contiguous blocks whatever the jar's size.
// The whole cookies, which only saves read, live apart, and an index by name
// and path makes finding a cookie's twin independent of the bucket's size.
// Each cookie carries when it was last used (set or sent), which decides what
// goes when the jar is over its limits. Not thread-safe: the jar's lock
// guards it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "http/cookie.h"
#include "http/utc_time.h"

namespace ivz::http {

class CookieBucket {
 public:
  struct Match {
    std::size_t path_length;
    std::uint64_t creation;
    std::string_view pair;  // valid until the bucket changes
  };

  // The order in which cookies were last used: the jar's use counter, then
  // the creation order, which no two cookies share.
  struct Recency {
    std::uint64_t last_used;
    std::uint64_t creation;
    friend auto operator<=>(const Recency&, const Recency&) = default;
  };

  bool empty() const { return records_.empty(); }
  std::size_t size() const { return records_.size(); }

  // The cookie with this name and path (the domain is the bucket's), if any.
  std::optional<std::size_t> find(std::string_view name, std::string_view path) const;
  bool http_only(std::size_t index) const { return records_[index].http_only; }
  bool secure(std::size_t index) const { return records_[index].secure; }
  std::uint64_t creation(std::size_t index) const { return records_[index].creation; }

  // There must be no cookie with the same name and path in the bucket.
  void insert(Cookie cookie, std::uint64_t creation, std::uint64_t last_used);
  void erase(std::size_t index);
  // Removes the cookies whose expiry is not later than `now`; returns how many.
  std::size_t evict_expired(UtcTime now);
  // Appends every cookie's recency.
  void collect_recency(std::vector<Recency>& out) const;
  // Removes the cookies used before `threshold`; returns how many.
  std::size_t evict_used_before(Recency threshold);

  // Appends the cookies that a request with `path` may carry: suffix cookies,
  // host-only ones when `exact_host`, Secure ones only when `secure`,
  // HttpOnly ones only when `http`; each of them counts as used at `use`.
  void collect_matching(std::string_view path, bool exact_host, bool secure, bool http,
                        std::uint64_t use, std::vector<Match>& out);

  // The whole cookies that are persistent and not expired at `now`, with
  // their recency.
  void collect_persistent(UtcTime now, std::vector<std::pair<Recency, const Cookie*>>& out) const;

 private:
  struct Record {
    UtcTime expires;  // the latest instant for a session cookie
    std::uint64_t creation;
    std::uint64_t last_used;
    std::size_t text_offset;  // the path, then the pair
    std::uint32_t path_length;
    std::uint32_t pair_length;
    std::uint32_t name_length;
    CookieDomainKind kind;
    bool secure;
    bool http_only;
  };

  std::string_view path_of(const Record& record) const {
    return std::string_view(text_).substr(record.text_offset, record.path_length);
  }
  std::string_view pair_of(const Record& record) const {
    return std::string_view(text_).substr(record.text_offset + record.path_length,
                                          record.pair_length);
  }
  Recency recency_of(const Record& record) const { return {record.last_used, record.creation}; }
  // The index's key: the name's length, the name, the path.
  static std::string key_of(std::string_view name, std::string_view path);
  std::string key_of(const Record& record) const;
  void compact_text();

  std::vector<Record> records_;
  std::unordered_map<std::string, std::size_t> index_;  // key_of -> index in records_
  std::vector<std::unique_ptr<const Cookie>> cookies_;  // by the same index
  std::string text_;
  std::size_t unused_text_ = 0;  // bytes of erased cookies still in text_
};

}  // namespace ivz::http
