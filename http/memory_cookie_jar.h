// A cookie jar in memory, behind the bridge's CookieProvider interface, until
// the persistent jar takes its place. It keeps name=value pairs per host and
// path with simple matching: host-only cookies, the Path attribute (or the
// request path's directory), Max-Age=0 or an Expires in the past to delete.
// No domain cookies, no Secure or expiry bookkeeping beyond deletion.
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "http/cookie_provider.h"

namespace ivz::http {

class MemoryCookieJar : public CookieProvider {
 public:
  std::string cookie_header_for(std::string_view url) override;
  bool store_response_cookies(std::string_view url,
                              const std::vector<std::string>& set_cookie_values) override;

 private:
  struct Cookie {
    std::string host;
    std::string path;
    std::string name;
    std::string value;
  };
  bool store_one(const std::string& host, const std::string& default_path, std::string_view line);

  std::mutex mutex_;
  std::vector<Cookie> cookies_;  // in the order they were first set
};

}  // namespace ivz::http
