/*
 * Stores a group of cookies so that matching and eviction scan small fixed-size records and need
 * not touch the full Cookie objects. The same index in `records_` and `cookies_` means the same
 * cookie, and `index_` maps its name and path to that index. Paths and name=value pairs lie in one
 * shared string, which records address by offset and length. Insertion, erasure and compaction
 * must keep these four in step; both evictions go through erase for that reason.
 */
#include "http/cookie_bucket.h"

#include "http/cookie_rules.h"

namespace ivz::http {

// The length prefix keeps keys distinct: name "a/b" with path "/" gives "3:a/b/", while name "a"
// with path "/b/" gives "1:a/b/". Without it both would be "a/b/".
std::string CookieBucket::key_of(std::string_view name, std::string_view path) {
  std::string key = std::to_string(name.size());
  key += ':';
  key += name;
  key += path;
  return key;
}

std::string CookieBucket::key_of(const Record& record) const {
  return key_of(pair_of(record).substr(0, record.name_length), path_of(record));
}

std::optional<std::size_t> CookieBucket::find(std::string_view name, std::string_view path) const {
  const auto found = index_.find(key_of(name, path));
  if (found == index_.end()) return {};
  return found->second;
}

// The bucket must not already hold this name and path: emplace would leave the old index entry in
// place and the new cookie could not be found. Callers erase the old one first.
void CookieBucket::insert(Cookie cookie, std::uint64_t creation, std::uint64_t last_used) {
  Record record{};
  // A session cookie gets the latest possible time, so the expiry scan needs no special case for
  // it.
  record.expires = cookie.expires.value_or(UtcTime::max());
  record.creation = creation;
  record.last_used = last_used;
  record.text_offset = text_.size();
  record.path_length = static_cast<std::uint32_t>(cookie.path.value.size());
  record.pair_length =
      static_cast<std::uint32_t>(cookie.raw.name.size() + 1 + cookie.raw.value.size());
  record.name_length = static_cast<std::uint32_t>(cookie.raw.name.size());
  record.kind = cookie.domain.kind;
  record.secure = cookie.raw.secure;
  record.http_only = cookie.raw.http_only;
  text_ += cookie.path.value;
  text_ += cookie.raw.name;
  text_ += '=';
  text_ += cookie.raw.value;
  // Runs after the text is appended, because the key is read back from `text_`, and before
  // push_back, while the size is still the new record's index.
  index_.emplace(key_of(record), records_.size());
  records_.push_back(record);
  cookies_.push_back(std::make_unique<const Cookie>(std::move(cookie)));
}

// The order of the cookies in a bucket means nothing (retrieval sorts), so
// the last one takes the erased one's place.
void CookieBucket::erase(std::size_t index) {
  // The text stays where it is and is only counted as unused. Both keys below are built from
  // records and text, so they must be computed before the record is overwritten.
  unused_text_ += records_[index].path_length + records_[index].pair_length;
  index_.erase(key_of(records_[index]));
  // With 5 records and index 1 erased, the entry for the last one changes from 4 to 1.
  if (index + 1 != records_.size()) index_[key_of(records_.back())] = index;
  records_[index] = records_.back();
  records_.pop_back();
  cookies_[index] = std::move(cookies_.back());
  cookies_.pop_back();
  if (records_.empty()) {
    text_.clear();
    unused_text_ = 0;
  } else if (unused_text_ > text_.size() / 2) {
    // Waiting until over half the text is unused spreads the cost of copying over many erasures.
    compact_text();
  }
}

void CookieBucket::compact_text() {
  std::string text;
  text.reserve(text_.size() - unused_text_);
  for (Record& record : records_) {
    const std::size_t offset = text.size();
    text +=
        std::string_view(text_).substr(record.text_offset, record.path_length + record.pair_length);
    // Only offsets change; the records keep their positions, so `index_` stays valid.
    record.text_offset = offset;
  }
  text_ = std::move(text);
  unused_text_ = 0;
}

std::size_t CookieBucket::evict_expired(UtcTime now) {
  std::size_t evicted = 0;
  // Goes backwards because erase moves the last record into slot i. That record has already been
  // checked, so none is skipped.
  for (std::size_t i = records_.size(); i-- > 0;) {
    if (records_[i].expires <= now) {
      erase(i);
      ++evicted;
    }
  }
  return evicted;
}

void CookieBucket::collect_recency(std::vector<Recency>& out) const {
  for (const Record& record : records_) out.push_back(recency_of(record));
}

std::size_t CookieBucket::evict_used_before(Recency threshold) {
  std::size_t evicted = 0;
  // Backwards for the same reason as in evict_expired. A record equal to the threshold stays.
  for (std::size_t i = records_.size(); i-- > 0;) {
    if (recency_of(records_[i]) < threshold) {
      erase(i);
      ++evicted;
    }
  }
  return evicted;
}

void CookieBucket::collect_matching(std::string_view path, bool exact_host, bool secure, bool http,
                                    std::uint64_t use, std::vector<Match>& out) {
  for (Record& record : records_) {
    // Suffix cookies domain-match by the bucket the host walk reached;
    // host-only ones need the exact host; the file's other kinds never match.
    const bool domain_ok = record.kind == CookieDomainKind::kSuffix ||
                           (record.kind == CookieDomainKind::kHostOnly && exact_host);
    if (domain_ok && (!record.secure || secure) && (!record.http_only || http) &&
        path_matches(path, path_of(record))) {
      // Being matched counts as a use, which protects the cookie from evict_used_before for
      // longer.
      record.last_used = use;
      out.push_back({record.path_length, record.creation, pair_of(record)});
    }
  }
}

void CookieBucket::collect_persistent(
    UtcTime now, std::vector<std::pair<Recency, const Cookie*>>& out) const {
  for (std::size_t i = 0; i < records_.size(); ++i) {
    // Asks the cookie itself whether it is persistent, since a session cookie's record also holds
    // a time later than `now`.
    if (cookies_[i]->persistent() && records_[i].expires > now) {
      // The pointer stays valid when `cookies_` grows or reorders, as each Cookie has its own
      // allocation, but not once that cookie is erased.
      out.emplace_back(recency_of(records_[i]), cookies_[i].get());
    }
  }
}

}  // namespace ivz::http
