// What the bridge's HTTP client is given as its cookie provider: the shared
// jar, with a background save started whenever a response changed it.
#pragma once

#include <memory>

#include "http/cookie_jar.h"
#include "http/cookie_provider.h"
#include "http/cookie_saver.h"

namespace ivz::http {

class SavingCookieProvider final : public CookieProvider {
 public:
  SavingCookieProvider(std::shared_ptr<CookieJar> jar, std::shared_ptr<CookieSaver> saver);

  std::string cookie_header_for(std::string_view url) override;
  // Stores, then requests a save (not waited for) when the jar changed.
  bool store_response_cookies(std::string_view url,
                              const std::vector<std::string>& set_cookie_values) override;

 private:
  std::shared_ptr<CookieJar> jar_;
  std::shared_ptr<CookieSaver> saver_;
};

}  // namespace ivz::http
