// FetchResponse, the reply to `plugin:http|fetch_send`: status, the standard
// reason phrase, the headers and the final URL, then the body's resource id.
#pragma once

#include <nlohmann/json.hpp>
#include <string_view>

#include "base/result.h"
#include "net/http_request.h"

namespace ivz::http {

// "set-cookie" and "set-cookie2" (compared without case): they stay in the
// host, where the jar reads them.
bool is_forbidden_response_header(std::string_view name);

// The headers as the page receives them: names in lower case, grouped by name
// in the order each name first arrived, every value kept, the forbidden
// response headers left out. A value that is not UTF-8 fails with the UTF-8
// error text.
Result<nlohmann::ordered_json> response_headers_json(const net::HeaderList& headers);

// {status, statusText, headers, url}, in that order; the caller appends
// `rid` once the body has its resource id.
Result<nlohmann::ordered_json> fetch_response_json(const net::HttpResponseHead& head);

}  // namespace ivz::http
