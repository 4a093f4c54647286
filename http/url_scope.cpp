/*
 * Tests a URL against the deny values, then the allow values, turning each into a compiled pattern
 * through a mutex-guarded cache keyed by its text. RequestScope::check makes a refusal out of a
 * false answer, while a value that is not a pattern travels up as its own error.
 */
#include "http/url_scope.h"

#include "net/scope_pattern.h"

namespace ivz::http {

Result<bool> UrlScope::allows(const CommandScopes& scopes, const net::Url& url) {
  // Deny first: a denied URL is refused whatever the allow values say.
  for (const auto& value : scopes.deny) {
    auto denied = matches(value, url);
    // A deny value that cannot be read ends the check with its error, so no allow value can admit
    // the URL past it.
    if (!denied) return denied;
    if (*denied) return false;
  }
  for (const auto& value : scopes.allow) {
    auto allowed = matches(value, url);
    // Stops at the first match or error: a malformed value after a matching one is not reached.
    if (!allowed || *allowed) return allowed;
  }
  return false;
}

Result<bool> UrlScope::matches(const nlohmann::json& value, const net::Url& url) {
  const nlohmann::json* text = &value;
  if (value.is_object() && value.size() == 1 && value.contains("url")) text = &value["url"];
  if (!text->is_string()) {
    return make_error("`" + value.dump() +
                      "` is not a valid URL pattern: not a text or {\"url\": text}");
  }
  const auto pattern = compiled(text->get<std::string>());
  if (!pattern->ok()) return Error{pattern->error()};
  return pattern->value().test(url);
}

// Failed compilations are kept too, so a bad text gives the same error without another parse.
std::shared_ptr<const Result<net::UrlPattern>> UrlScope::compiled(const std::string& text) {
  {
    std::lock_guard lock(mutex_);
    if (const auto it = cache_.find(text); it != cache_.end()) return it->second;
  }
  // Compiled outside the lock; should two calls race, the first stored wins.
  auto pattern =
      std::make_shared<const Result<net::UrlPattern>>(net::scope_pattern_from_url_value(text));
  std::lock_guard lock(mutex_);
  return cache_.emplace(text, std::move(pattern)).first->second;
}

std::string scope_refusal(const net::Url& url) {
  return "url not allowed on the configured scope: " + url.href();
}

Result<void> RequestScope::check(const net::Url& url) const {
  IVZ_TRY(allowed, cache->allows(values, url));
  if (!allowed) return make_error(scope_refusal(url));
  return {};
}

}  // namespace ivz::http
