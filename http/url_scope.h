// The URL scope of `plugin:http|fetch`: the allow and deny values the grant
// table hands the command, read as URL patterns, each compiled once.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "base/result.h"
#include "host/access_check.h"
#include "net/url.h"
#include "net/urlpattern.h"

namespace ivz::http {

class UrlScope {
 public:
  // True when no deny value matches `url` and some allow value does. A value
  // that is not a URL pattern (a text, or an object {"url": text}) fails with
  // "`<text>` is not a valid URL pattern: <reason>".
  Result<bool> allows(const CommandScopes& scopes, const net::Url& url);

 private:
  Result<bool> matches(const nlohmann::json& value, const net::Url& url);
  // The compiled pattern of a value's text, compiled on first use and kept.
  std::shared_ptr<const Result<net::UrlPattern>> compiled(const std::string& text);

  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<const Result<net::UrlPattern>>, std::less<>> cache_;
};

// "url not allowed on the configured scope: <url>".
std::string scope_refusal(const net::Url& url);

// The scope a request was granted, kept with it so that every hop of its
// redirect chain is checked against the same values as its first URL.
struct RequestScope {
  CommandScopes values;
  UrlScope* cache = nullptr;  // the service's compiled patterns; outlives requests

  // Nothing when `url` is in scope; else the refusal (or a pattern's error).
  Result<void> check(const net::Url& url) const;
};

}  // namespace ivz::http
