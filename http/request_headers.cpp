/*
 * Builds a bridged request's header list in two passes: clean_page_headers copies the permitted
 * pairs of the page into a new list, and add_bridge_headers appends to such a list in place. The
 * second pass decides from what the list already holds, so the page's headers must be in it first.
 */
#include "http/request_headers.h"

#include <array>

#include "net/http_token.h"

namespace ivz::http {
namespace {

constexpr std::array<std::string_view, 19> kForbiddenNames{
    "accept-charset",
    "accept-encoding",
    "access-control-request-headers",
    "access-control-request-method",
    "connection",
    "content-length",
    "cookie",
    "dnt",
    "date",
    "expect",
    "host",
    "origin",
    "referer",
    "set-cookie",
    "te",
    "trailer",
    "transfer-encoding",
    "upgrade",
    "via",
};

// The prefix itself is enough for a match: "Sec-Fetch-Mode" and "sec-" both match "sec-", while
// "sec" is too short.
bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         net::equals_ignoring_case(text.substr(0, prefix.size()), prefix);
}

bool has_header(const net::HeaderList& headers, std::string_view name) {
  return net::find_header(headers, name).has_value();
}

}  // namespace

bool is_forbidden_request_header(std::string_view name) {
  if (starts_with_ignoring_case(name, "proxy-") || starts_with_ignoring_case(name, "sec-")) {
    return true;
  }
  for (const auto forbidden : kForbiddenNames) {
    if (net::equals_ignoring_case(name, forbidden)) return true;
  }
  return false;
}

Result<net::HeaderList> clean_page_headers(const net::HeaderList& page_headers) {
  net::HeaderList headers;
  headers.reserve(page_headers.size());
  for (const auto& [name, value] : page_headers) {
    if (!net::is_valid_header_name(name)) return make_error(kInvalidHeaderName);
    // Skipping comes before the value check, so a bad value under a forbidden name does not fail
    // the request, whereas an invalid name always does.
    if (is_forbidden_request_header(name)) continue;
    if (!net::is_valid_header_value(value)) return make_error(kInvalidHeaderValue);
    headers.emplace_back(name, value);
  }
  return headers;
}

void add_bridge_headers(net::HeaderList& headers, const BridgeHeaderInputs& inputs) {
  // Methods are compared as sent: HTTP methods are case-sensitive.
  if (!inputs.has_body && (inputs.method == "POST" || inputs.method == "PUT")) {
    // Appended without a lookup, like accept-encoding and origin below: the page may not set these
    // names, so a filtered list cannot already hold them.
    headers.emplace_back("content-length", "0");
  }
  // A byte range of an encoded body would not be the range asked for.
  if (has_header(headers, "range")) headers.emplace_back("accept-encoding", "identity");
  // The page may set user-agent and accept, so both are looked up first to avoid sending a second
  // one.
  if (!has_header(headers, "user-agent")) headers.emplace_back("user-agent", kBridgeUserAgent);
  headers.emplace_back("origin", std::string(inputs.page_origin));
  if (!has_header(headers, "accept")) headers.emplace_back("accept", "*/*");
}

}  // namespace ivz::http
