// Set-Cookie parsing and the jar: the first line is the request URL, each
// further line one Set-Cookie value. A parsed cookie's written form must
// parse back to it; the header the jar answers must be one header line; the
// file text of the jar must read back to the same text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "http/cookie_file.h"
#include "http/cookie_jar.h"
#include "http/set_cookie_parser.h"

namespace {

using namespace ivz::http;

const UtcTime kNow = *make_utc_time(2025, 6, 1, 12, 0, 0);

void check_round_trip(std::string_view value) {
  auto cookie = parse_set_cookie(value);
  if (!cookie) return;
  auto again = parse_set_cookie(to_set_cookie_string(*cookie));
  // Writing adds Secure for Partitioned and SameSite=None; nothing else changes.
  cookie->secure = cookie->secure || cookie->partitioned || cookie->same_site == SameSite::kNone;
  if (!again || *again != *cookie) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t split = input.find('\n');
  const std::string url(input.substr(0, split));
  std::vector<std::string> values;
  for (std::string_view rest = split == std::string_view::npos ? "" : input.substr(split + 1);
       !rest.empty();) {
    const std::size_t end = rest.find('\n');
    values.emplace_back(rest.substr(0, end));
    rest = end == std::string_view::npos ? "" : rest.substr(end + 1);
  }
  for (const std::string& value : values) check_round_trip(value);

  CookieJar jar([] { return kNow; });
  jar.store_response_cookies(url, values);
  const std::string header = jar.cookie_header_for(url);
  if (header.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) __builtin_trap();

  const auto text = serialize_cookie_file(jar.persistent_cookies());
  if (!text) __builtin_trap();  // the jar holds only UTF-8
  const auto read = parse_cookie_file(*text);
  if (!read || serialize_cookie_file(*read) != text) __builtin_trap();
  return 0;
}
