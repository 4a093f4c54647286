/*
 * Turns a page's configuration into either a finished response, for a data: URL, or a network
 * request holding its first hop, limits, proxies and scope. prepare_fetch runs the checks in order
 * and returns at the first failure. Credentials leave the URL only after the scope has checked it,
 * and the body is moved out last.
 */
#include "http/fetch_request.h"

#include "base/utf8.h"
#include "http/base64.h"
#include "http/data_url.h"
#include "http/request_headers.h"
#include "net/http_token.h"

namespace ivz::http {
namespace {

Result<PreparedFetch> data_url_response(const net::Url& url, std::string_view method) {
  IVZ_TRY(content, process_data_url(url));
  ImmediateResponse response;
  // The body is filled in for HEAD as well; this flag lets the reply drop it.
  response.head_request = method == "HEAD";
  response.headers.emplace_back("content-type", std::move(content.mime_type));
  response.url = kDataUrlFinalUrl;
  response.body = std::move(content.body);
  return PreparedFetch{std::move(response)};
}

// Step 8: user name and password leave the URL and travel as Basic
// credentials, unless the page sent its own Authorization.
net::Url move_credentials_to_header(const net::Url& url, net::HeaderList& headers) {
  net::UrlRecord record = url.record();
  if (!record.includes_credentials()) return url;
  // Each half is decoded before joining: "a%40b" and "c" become "a@b:c".
  const std::string credentials =
      percent_decode(record.username) + ":" + percent_decode(record.password);
  record.username.clear();
  record.password.clear();
  // The URL has lost its credentials by now even when the page's own header wins.
  if (!net::find_header(headers, "authorization")) {
    headers.emplace_back("authorization", "Basic " + base64_encode(credentials));
  }
  return net::Url(std::move(record));
}

}  // namespace

// The page's bytes, moved into the body every hop shares.
net::RequestBody request_body(ClientConfig& config) {
  // Must run after the has_value test in prepare_fetch, which reads the same field.
  return std::move(config.data);
}

std::string unsupported_scheme(std::string_view scheme) {
  return "scheme " + std::string(scheme) + " not supported";
}

Result<PreparedFetch> prepare_fetch(ClientConfig config, const FetchInputs& inputs) {
  // 2.
  if (!net::is_valid_method(config.method)) return make_error(kInvalidMethod);
  // 3.
  IVZ_TRY(headers, clean_page_headers(config.headers));
  // 4.
  const std::string& scheme = config.url.record().scheme;
  // Answered before the scope and the client options are looked at, so neither applies to a data:
  // URL.
  if (scheme == "data") return data_url_response(config.url, config.method);
  if (scheme != "http" && scheme != "https") return make_error(unsupported_scheme(scheme));
  // 5. Deny first, then allow; nothing is sent for a refused URL.
  NetworkFetch fetch;
  fetch.scope = RequestScope{inputs.scopes, &inputs.scope_cache};
  IVZ_TRY_VOID(fetch.scope.check(config.url));
  // 6. Certificates and host names are always verified.
  if (config.danger) return make_error(kDangerRefused);
  // 7.
  if (config.connect_timeout_ms)
    fetch.connect_timeout = std::chrono::milliseconds(*config.connect_timeout_ms);
  if (config.max_redirections) {
    // Zero turns following off, 3 follows with a limit of 3, and an absent value keeps following
    // with kDefaultRedirectLimit.
    fetch.follow_redirects = *config.max_redirections > 0;
    fetch.redirect_limit = *config.max_redirections;
  }
  if (config.proxy) {
    IVZ_TRY(proxies, RequestProxies::from_page(*config.proxy));
    fetch.proxies = std::move(proxies);
  }
  // 8.
  net::Url url = move_credentials_to_header(config.url, headers);
  // 9.
  add_bridge_headers(headers, {config.method, config.data.has_value(), inputs.page_origin});
  // 10.
  fetch.first =
      Hop{std::move(config.method), std::move(url), std::move(headers), request_body(config)};
  return PreparedFetch{std::move(fetch)};
}

}  // namespace ivz::http
