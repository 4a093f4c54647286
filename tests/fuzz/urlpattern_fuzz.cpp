// URL Pattern: the first line is a constructor string (also read as a scope
// value), the rest a URL to match.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "net/scope_pattern.h"
#include "net/url.h"
#include "net/urlpattern.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::size_t split = input.find('\n');
  std::string_view pattern_text = input.substr(0, split);
  std::string_view url_text = split == std::string_view::npos
                                  ? std::string_view("https://a.example/b?c#d")
                                  : input.substr(split + 1);
  auto url = ivz::net::parse_url(url_text);
  for (bool scope : {false, true}) {
    auto pattern = scope ? ivz::net::scope_pattern_from_url_value(pattern_text)
                         : ivz::net::UrlPattern::compile(pattern_text, "https://base.example/");
    if (!pattern || !url) continue;
    bool matched = pattern->test(*url);
    // exec and test agree.
    if (pattern->exec(*url).has_value() != matched) __builtin_trap();
  }
  return 0;
}
