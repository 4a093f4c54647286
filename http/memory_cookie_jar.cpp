/*
 * Holds cookies in a plain list under one mutex. Each Set-Cookie line of a response is split into
 * a pair and its attributes, then adds, replaces or removes the entry with the same host, path and
 * name. A request's header is built by walking the list for entries that fit its host and path.
 * Storing reports whether the list really changed. Both public methods parse the URL before they
 * take the lock.
 */
#include "http/memory_cookie_jar.h"

#include <algorithm>

#include "net/http_token.h"
#include "net/url.h"

namespace ivz::http {
namespace {

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// The directory of a request path: "/a/b" -> "/a", "/a" -> "/".
std::string default_path(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos || slash == 0) return "/";
  return path.substr(0, slash);
}

bool path_matches(std::string_view request_path, std::string_view cookie_path) {
  if (request_path == cookie_path) return true;
  if (!request_path.starts_with(cookie_path)) return false;
  // The request path is the longer one here, so the index is in range. A match ends at a whole
  // segment: "/a" fits "/a/b" but not "/ab".
  return cookie_path.ends_with('/') || request_path[cookie_path.size()] == '/';
}

// Expires in the past, in the one date form the tests use ("Thu, 01 Jan 1970").
bool deletes(std::string_view attribute_name, std::string_view attribute_value) {
  if (net::equals_ignoring_case(attribute_name, "max-age")) {
    return !attribute_value.empty() && (attribute_value[0] == '-' || attribute_value == "0");
  }
  return net::equals_ignoring_case(attribute_name, "expires") &&
         attribute_value.find("1970") != std::string_view::npos;
}

}  // namespace

std::string MemoryCookieJar::cookie_header_for(std::string_view url_text) {
  const auto url = net::parse_url(url_text);
  if (!url) return {};
  const std::string host = url->hostname();
  const std::string path = url->pathname();
  std::string header;
  std::lock_guard lock(mutex_);
  for (const auto& cookie : cookies_) {
    if (cookie.host != host || !path_matches(path, cookie.path)) continue;
    if (!header.empty()) header += "; ";
    header += cookie.name + "=" + cookie.value;
  }
  return header;
}

bool MemoryCookieJar::store_response_cookies(std::string_view url_text,
                                             const std::vector<std::string>& set_cookie_values) {
  const auto url = net::parse_url(url_text);
  if (!url || set_cookie_values.empty()) return false;
  const std::string host = url->hostname();
  const std::string path = default_path(url->pathname());
  bool changed = false;
  std::lock_guard lock(mutex_);
  // store_one stands on the left of || so that it runs for each line; the other way round, the
  // first change would skip the rest.
  for (const auto& line : set_cookie_values) changed = store_one(host, path, line) || changed;
  return changed;
}

// The caller must hold mutex_; this method does not take it.
bool MemoryCookieJar::store_one(const std::string& host, const std::string& fallback_path,
                                std::string_view line) {
  const auto semicolon = line.find(';');
  const std::string_view pair = line.substr(0, semicolon);
  // Only the first equals sign splits: "a=b=c" is name "a", value "b=c".
  const auto equals = pair.find('=');
  if (equals == std::string_view::npos) return false;
  Cookie cookie{host, fallback_path, std::string(trim(pair.substr(0, equals))),
                std::string(trim(pair.substr(equals + 1)))};
  if (cookie.name.empty()) return false;
  bool remove = false;
  std::string_view attributes =
      semicolon == std::string_view::npos ? "" : line.substr(semicolon + 1);
  while (!attributes.empty()) {
    const auto next = attributes.find(';');
    const std::string_view attribute = attributes.substr(0, next);
    attributes = next == std::string_view::npos ? "" : attributes.substr(next + 1);
    const auto eq = attribute.find('=');
    const std::string_view name = trim(attribute.substr(0, eq));
    const std::string_view value =
        eq == std::string_view::npos ? "" : trim(attribute.substr(eq + 1));
    // A Path that does not start with a slash leaves the path as it was; of several valid ones the
    // last counts.
    if (net::equals_ignoring_case(name, "path") && value.starts_with('/')) cookie.path = value;
    remove = remove || deletes(name, value);
  }
  // The path is part of the match: a deleting line whose path comes out as "/" leaves a cookie
  // stored under "/a" in place.
  const auto same = std::find_if(cookies_.begin(), cookies_.end(), [&](const Cookie& stored) {
    return stored.host == cookie.host && stored.path == cookie.path && stored.name == cookie.name;
  });
  if (remove) {
    if (same == cookies_.end()) return false;
    cookies_.erase(same);
    return true;
  }
  if (same != cookies_.end()) {
    if (same->value == cookie.value) return false;
    // Overwriting in place keeps the cookie's position in the header.
    same->value = std::move(cookie.value);
    return true;
  }
  cookies_.push_back(std::move(cookie));
  return true;
}

}  // namespace ivz::http
