/*
 * Finds a header by a linear scan, so with duplicates the earliest pair wins.
 */
#include "net/http_request.h"

#include "net/http_token.h"

namespace ivz::net {

std::optional<std::string> find_header(const HeaderList& headers, std::string_view name) {
  for (const auto& [key, value] : headers) {
    if (equals_ignoring_case(key, name)) return value;
  }
  return std::nullopt;
}

}  // namespace ivz::net
