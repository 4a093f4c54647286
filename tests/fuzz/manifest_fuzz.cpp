// Update manifest reader: any bytes as the body of a 2xx answer. Whatever it
// accepts is copied and serialised as the reply to the page would be, so a
// document the limits let through can never exhaust the stack there.
#include <cstddef>
#include <cstdint>
#include <variant>

#include "update/check_fetch.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const ivz::net::BodyChunk body(data, data + size);
  const auto outcome = ivz::read_manifest_body(body);
  if (const auto* found = std::get_if<ivz::fetch_outcome::Found>(&outcome)) {
    const nlohmann::ordered_json copy = found->raw_json;
    (void)copy.dump();
  }
  return 0;
}
