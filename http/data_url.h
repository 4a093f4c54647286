// data: URLs answered by the bridge itself, without any network: the Fetch
// standard's data: URL processor.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/result.h"
#include "net/url.h"

namespace ivz::http {

struct DataUrlContent {
  std::string mime_type;  // serialised, e.g. "text/plain;charset=US-ASCII"
  std::vector<std::uint8_t> body;
};

inline constexpr const char* kDataUrlProcessError = "failed to process data url";
inline constexpr const char* kDataUrlDecodeError = "failed to decode data url into bytes";

// https://fetch.spec.whatwg.org/#data-url-processor
// A URL without the "," that starts the body fails with kDataUrlProcessError,
// a base64 body that does not decode with kDataUrlDecodeError.
Result<DataUrlContent> process_data_url(const net::Url& url);

}  // namespace ivz::http
