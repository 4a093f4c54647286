#include "http/redirect_rules.h"

#include <algorithm>
#include <array>

#include "net/http_token.h"

namespace ivz::http {
namespace {

// https://fetch.spec.whatwg.org/#request-body-header-name, and the length the
// bridge gave a body-less POST or PUT.
constexpr std::array<std::string_view, 5> kBodyHeaders{
    "content-encoding", "content-language", "content-location", "content-type", "content-length"};

void remove_headers(net::HeaderList& headers, std::string_view name) {
  std::erase_if(headers,
                [&](const auto& header) { return net::equals_ignoring_case(header.first, name); });
}

// Step 12: 301 and 302 turn POST into GET; 303 turns everything but GET and
// HEAD into GET. The body and the headers describing it go.
bool changes_to_get(int status, const std::string& method) {
  if ((status == 301 || status == 302) && method == "POST") return true;
  return status == 303 && method != "GET" && method != "HEAD";
}

}  // namespace

bool is_redirect_status(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

std::string redirect_error(const net::Url& url) {
  return "error following redirect for url (" + url.href() + ")";
}

Result<std::optional<Hop>> follow_redirect(const Hop& current, int status,
                                           const net::HeaderList& headers) {
  if (!is_redirect_status(status)) return std::optional<Hop>{};
  // https://fetch.spec.whatwg.org/#concept-response-location-url
  const auto location = net::find_header(headers, "location");
  if (!location) return std::optional<Hop>{};
  auto target = net::parse_url(*location, &current.url);
  if (!target) return make_error(redirect_error(current.url));
  net::UrlRecord record = target->record();
  if (!record.fragment && current.url.record().fragment)
    record.fragment = current.url.record().fragment;
  // Step 5: only HTTP(S) may follow.
  if (record.scheme != "http" && record.scheme != "https") {
    return make_error(redirect_error(current.url));
  }
  Hop next{current.method, net::Url(std::move(record)), current.headers, current.body};
  if (changes_to_get(status, current.method)) {
    next.method = "GET";
    next.body.reset();
    for (const auto name : kBodyHeaders) remove_headers(next.headers, name);
  }
  // Step 13: credentials stay with their origin.
  if (next.url.origin() != current.url.origin()) remove_headers(next.headers, "authorization");
  return std::optional<Hop>{std::move(next)};
}

}  // namespace ivz::http
