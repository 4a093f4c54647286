/*
 * Turns a cookie record back into header text by appending to one string; an attribute appears
 * only when its flag is set or its optional holds a value.
 */
#include "http/raw_cookie.h"

namespace ivz::http {
namespace {

const char* same_site_text(SameSite value) {
  switch (value) {
    case SameSite::kStrict:
      return "Strict";
    case SameSite::kLax:
      return "Lax";
    case SameSite::kNone:
      return "None";
  }
  return "";
}

}  // namespace

std::string to_set_cookie_string(const RawCookie& cookie) {
  std::string text = cookie.name + "=" + cookie.value;
  if (cookie.http_only) text += "; HttpOnly";
  if (cookie.same_site) text += std::string("; SameSite=") + same_site_text(*cookie.same_site);
  if (cookie.partitioned) text += "; Partitioned";
  // An unset same_site compares unequal to kNone, so a cookie without SameSite gains no Secure
  // here.
  if (cookie.secure || cookie.partitioned || cookie.same_site == SameSite::kNone) {
    text += "; Secure";
  }
  if (cookie.path) text += "; Path=" + *cookie.path;
  if (cookie.domain) text += "; Domain=" + *cookie.domain;
  // Tests presence, not the number: a max_age of 0 is still written, as "; Max-Age=0".
  if (cookie.max_age) text += "; Max-Age=" + std::to_string(*cookie.max_age);
  if (cookie.expires) text += "; Expires=" + format_imf_fixdate(*cookie.expires);
  return text;
}

}  // namespace ivz::http
