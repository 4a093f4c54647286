#include "http/fetch_response.h"

#include <map>
#include <string>
#include <vector>

#include "http/utf8_error.h"
#include "net/http_token.h"
#include "net/reason_phrase.h"

namespace ivz::http {
namespace {

std::string to_lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
  }
  return text;
}

}  // namespace

// https://fetch.spec.whatwg.org/#forbidden-response-header-name
bool is_forbidden_response_header(std::string_view name) {
  return net::equals_ignoring_case(name, "set-cookie") ||
         net::equals_ignoring_case(name, "set-cookie2");
}

Result<nlohmann::ordered_json> response_headers_json(const net::HeaderList& headers) {
  // Names in order of first arrival, each with its values in arrival order.
  std::vector<std::pair<std::string, std::vector<const std::string*>>> groups;
  // Each name's place in `groups`, so that a value finds its group without a
  // walk over them; ordered, so that no choice of names by the server makes
  // a look-up a walk again.
  std::map<std::string, std::size_t, std::less<>> group_of;
  for (const auto& [name, value] : headers) {
    // The jar has taken the cookies; page script never sees them, so their
    // bytes do not fail the answer either.
    if (is_forbidden_response_header(name)) continue;
    if (auto error = utf8_error_text(name)) return make_error(*error);
    if (auto error = utf8_error_text(value)) return make_error(*error);
    std::string lower = to_lower(name);
    const auto [place, first] = group_of.try_emplace(lower, groups.size());
    if (first) {
      groups.emplace_back(std::move(lower), std::vector<const std::string*>{&value});
    } else {
      groups[place->second].second.push_back(&value);
    }
  }
  auto pairs = nlohmann::ordered_json::array();
  for (const auto& [name, values] : groups) {
    for (const std::string* value : values) pairs.push_back({name, *value});
  }
  return pairs;
}

Result<nlohmann::ordered_json> fetch_response_json(const net::HttpResponseHead& head) {
  auto headers = response_headers_json(head.headers);
  if (!headers) return headers;
  nlohmann::ordered_json response;
  response["status"] = head.status;
  // The standard phrase; the one the server chose is never passed on.
  response["statusText"] = std::string(net::reason_phrase(head.status));
  response["headers"] = std::move(*headers);
  response["url"] = head.url;
  return response;
}

}  // namespace ivz::http
