// URL parser: any bytes, alone and against a base. A parsed URL's href must
// parse again to itself, or the text that is checked would not be the text
// that is sent.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "net/url.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::size_t split = input.find('\n');
  std::string_view first = input.substr(0, split);
  auto check = [](const ivz::net::Url& url) {
    std::string href = url.href();
    auto again = ivz::net::parse_url(href);
    if (!again || again->href() != href) __builtin_trap();
    (void)url.origin();
    (void)url.host();
    (void)url.search();
  };
  if (auto url = ivz::net::parse_url(first)) check(*url);
  if (split != std::string_view::npos) {
    if (auto base = ivz::net::parse_url(input.substr(split + 1))) {
      if (auto url = ivz::net::parse_url(first, &*base)) check(*url);
    }
  }
  return 0;
}
