/*
 * Turns cookies into JSON text and back. Saving builds an ordered tree with the `_to_json` helpers
 * and dumps it in one go. Loading checks the whole text first, then lets the parser's callback
 * rebuild each array element through the `_from_json` helpers and pass it to a sink. The two sets
 * of helpers mirror each other, so a key or tag changed on one side must change on the other, or
 * saved files stop loading.
 */
#include "http/cookie_file.h"

#include <nlohmann/json.hpp>

#include "base/json_limits.h"
#include "base/utf8.h"
#include "http/cookie_file_io.h"
#include "http/set_cookie_parser.h"

namespace ivz::http {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// The kinds that carry text become a one-key object, such as {"Suffix":"example.com"}; the other
// two become a bare string, and `domain.value` is not written for them.
ordered_json domain_to_json(const CookieDomain& domain) {
  switch (domain.kind) {
    case CookieDomainKind::kHostOnly:
      return ordered_json{{"HostOnly", domain.value}};
    case CookieDomainKind::kSuffix:
      return ordered_json{{"Suffix", domain.value}};
    case CookieDomainKind::kNotPresent:
      return "NotPresent";
    case CookieDomainKind::kEmpty:
      return "Empty";
  }
  return "NotPresent";
}

ordered_json expires_to_json(const std::optional<UtcTime>& expires) {
  if (!expires) return "SessionEnd";
  return ordered_json{{"AtUtc", format_utc_instant(*expires)}};
}

ordered_json cookie_to_json(const Cookie& cookie) {
  // ordered_json keeps keys in insertion order, so the assignments below fix the order in the
  // file; plain json would sort them by name.
  ordered_json object = ordered_json::object();
  object["raw_cookie"] = to_set_cookie_string(cookie.raw);
  object["path"] = ordered_json::array({cookie.path.value, cookie.path.from_attribute});
  object["domain"] = domain_to_json(cookie.domain);
  object["expires"] = expires_to_json(cookie.expires);
  return object;
}

// An externally tagged value: an object with exactly one key.
const json* single_entry(const json& value, std::string_view key) {
  if (!value.is_object() || value.size() != 1) return nullptr;
  // The result points into `value`, so it is usable only as long as that element lives.
  const auto found = value.find(key);
  return found == value.end() ? nullptr : &*found;
}

std::optional<CookieDomain> domain_from_json(const json& value) {
  if (value.is_string()) {
    if (value == "NotPresent") return CookieDomain{CookieDomainKind::kNotPresent, {}};
    if (value == "Empty") return CookieDomain{CookieDomainKind::kEmpty, {}};
    return {};
  }
  for (const auto& [key, kind] : {std::pair{"HostOnly", CookieDomainKind::kHostOnly},
                                  std::pair{"Suffix", CookieDomainKind::kSuffix}}) {
    if (const json* text = single_entry(value, key); text && text->is_string()) {
      return CookieDomain{kind, text->get<std::string>()};
    }
  }
  return {};
}

// nullopt: malformed; a value holding nullopt: "SessionEnd".
std::optional<std::optional<UtcTime>> expires_from_json(const json& value) {
  if (value.is_string()) {
    // The type is spelled out because `return {}` would give the outer nullopt, which means
    // malformed.
    if (value == "SessionEnd") return std::optional<UtcTime>();
    return {};
  }
  const json* text = single_entry(value, "AtUtc");
  if (!text || !text->is_string()) return {};
  const auto instant = parse_utc_instant(text->get_ref<const std::string&>());
  if (!instant) return {};
  return std::optional<UtcTime>(*instant);
}

std::optional<Cookie> cookie_from_json(const json& value) {
  if (!value.is_object()) return {};
  const auto raw_text = value.find("raw_cookie");
  const auto path = value.find("path");
  const auto domain_value = value.find("domain");
  const auto expires_value = value.find("expires");
  if (raw_text == value.end() || path == value.end() || domain_value == value.end() ||
      expires_value == value.end()) {
    return {};
  }
  // Types are checked before any get, which would throw on a mismatch, and the array's size before
  // it is indexed, since a const json does no bounds check there.
  if (!raw_text->is_string() || !path->is_array() || path->size() != 2 || !(*path)[0].is_string() ||
      !(*path)[1].is_boolean()) {
    return {};
  }
  auto raw = parse_set_cookie(raw_text->get_ref<const std::string&>());
  auto domain = domain_from_json(*domain_value);
  auto expires = expires_from_json(*expires_value);
  if (!raw || !domain || !expires) return {};
  // `*expires` removes only the outer optional, so a "SessionEnd" cookie ends up with an empty
  // expiry.
  return Cookie{std::move(*raw), CookiePath{(*path)[0].get<std::string>(), (*path)[1].get<bool>()},
                std::move(*domain), *expires};
}

}  // namespace

std::optional<std::string> serialize_cookie_file(const std::vector<Cookie>& cookies,
                                                 std::size_t max_bytes) {
  ordered_json array = ordered_json::array();
  for (const Cookie& cookie : cookies) array.push_back(cookie_to_json(cookie));
  std::string text;
  try {
    // An indent of -1 gives one line without whitespace, `false` leaves non-ASCII text unescaped,
    // and the strict handler throws type_error on bytes that are not UTF-8, which becomes the
    // empty result below.
    text = array.dump(-1, ' ', false, ordered_json::error_handler_t::strict);
  } catch (const ordered_json::type_error&) {
    return {};
  }
  if (text.size() > max_bytes) return {};
  return text;
}

Result<void> read_cookie_file_text(std::string_view text, const CookieSink& take) {
  if (!is_well_formed_utf8(text)) return make_error("not UTF-8");
  if (auto violation = json_limit_violation(text, kMaxCookieFileBytes, kMaxCookieFileDepth)) {
    return make_error(std::move(*violation));
  }
  // Each element is dropped from the tree once it has become a cookie.
  std::size_t elements = 0;
  std::optional<std::size_t> first_fault;  // the first element that is not a cookie
  // Depth 1 is a direct child of the root. Returning false removes a finished element from the
  // tree. For a cookie, the number 7 and another cookie, the first is handed over, the second sets
  // `first_fault` to 2, and the third is counted but not converted.
  const auto take_element = [&](int depth, json::parse_event_t event, json& element) {
    constexpr int kElementDepth = 1;
    if (depth != kElementDepth) return true;
    if (event == json::parse_event_t::object_end) {
      ++elements;
      auto cookie = first_fault ? std::nullopt : cookie_from_json(element);
      if (cookie) {
        take(std::move(*cookie));
      } else if (!first_fault) {
        first_fault = elements;
      }
      return false;
    }
    if (event == json::parse_event_t::array_end || event == json::parse_event_t::value) {
      ++elements;
      if (!first_fault) first_fault = elements;
      return false;
    }
    // Start events must be kept: returning false for one would make the parser skip the element's
    // contents and its end event, so it would never be counted.
    return true;
  };
  // Without exceptions, a syntax error yields a discarded value, which is not an array either, so
  // broken or empty text also gets the error below.
  const json document = json::parse(text, take_element, /*allow_exceptions=*/false);
  if (!document.is_array()) return make_error("not a JSON array");
  if (first_fault) return make_error("entry " + std::to_string(*first_fault) + " is not a cookie");
  return {};
}

// Collects into a local vector, so cookies taken before a fault are dropped with the error and the
// caller never sees a partial list.
Result<std::vector<Cookie>> parse_cookie_file(std::string_view text) {
  std::vector<Cookie> cookies;
  IVZ_TRY_VOID(
      read_cookie_file_text(text, [&](Cookie cookie) { cookies.push_back(std::move(cookie)); }));
  return cookies;
}

}  // namespace ivz::http
