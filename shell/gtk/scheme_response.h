// Finishes a custom-scheme request with a status, headers and a body.
#pragma once

#include <webkit2/webkit2.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace ivz::gtk {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// Content-Type belongs in `headers`; it also becomes the response's type.
void finish_scheme_request(WebKitURISchemeRequest* request, int status, const HeaderList& headers,
                           std::vector<std::uint8_t> body);

}  // namespace ivz::gtk
