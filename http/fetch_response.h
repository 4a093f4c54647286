// FetchResponse, the answer of `plugin:http|fetch_send`: status, the standard
// reason phrase, the headers and the final URL, then the body's handle.
#pragma once

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "net/http_request.h"

namespace ivz::http {

// The headers as the page receives them: names in lower case, grouped by name
// in the order each name first arrived, every value kept. A value that is not
// UTF-8 fails with the UTF-8 error text.
Result<nlohmann::ordered_json> response_headers_json(const net::HeaderList& headers);

// {status, statusText, headers, url}, in that order; the caller appends
// `rid` once the body has its handle.
Result<nlohmann::ordered_json> fetch_response_json(const net::HttpResponseHead& head);

}  // namespace ivz::http
