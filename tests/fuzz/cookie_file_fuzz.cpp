// The cookie file reader: any bytes. A file that reads must write back to a
// text that reads to the same cookies, and load into a jar.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "http/cookie_file.h"
#include "http/cookie_jar.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ivz::http;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  auto cookies = parse_cookie_file(input);
  if (!cookies) return 0;
  const auto text = serialize_cookie_file(*cookies);
  if (!text) __builtin_trap();
  const auto again = parse_cookie_file(*text);
  if (!again || serialize_cookie_file(*again) != text) __builtin_trap();

  CookieJar jar([] { return *make_utc_time(2025, 6, 1, 12, 0, 0); });
  jar.add_loaded(std::move(*cookies));
  for (const Cookie& cookie : *again) {
    if (cookie.domain.value.empty()) continue;
    (void)jar.cookie_header_for("https://" + cookie.domain.value + cookie.path.value);
  }
  (void)jar.persistent_cookies();
  return 0;
}
