/*
 * Forwards cookie lookups and stores to the shared jar, and asks the saver for a save only when a
 * store reports a change, so responses that alter nothing trigger none.
 */
#include "http/saving_cookie_provider.h"

namespace ivz::http {

SavingCookieProvider::SavingCookieProvider(std::shared_ptr<CookieJar> jar,
                                           std::shared_ptr<CookieSaver> saver)
    : jar_(std::move(jar)), saver_(std::move(saver)) {}

std::string SavingCookieProvider::cookie_header_for(std::string_view url) {
  return jar_->cookie_header_for(url);
}

bool SavingCookieProvider::store_response_cookies(
    std::string_view url, const std::vector<std::string>& set_cookie_values) {
  const bool changed = jar_->store_response_cookies(url, set_cookie_values);
  // The request's result is discarded; callers learn only whether the jar changed.
  if (changed) (void)saver_->request_save();
  return changed;
}

}  // namespace ivz::http
