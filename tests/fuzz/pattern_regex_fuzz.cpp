// The regex engine: the first line is an expression, the rest the input.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "net/urlpattern_regex.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::size_t split = input.find('\n');
  // Without a newline `split` is npos, so substr takes the whole input as the expression and the
  // subject is empty.
  std::string_view source = input.substr(0, split);
  std::string_view subject = split == std::string_view::npos ? "" : input.substr(split + 1);
  for (bool ignore_case : {false, true}) {
    auto regex = ivz::net::PatternRegex::compile(source, ignore_case);
    if (!regex) continue;
    auto groups = regex->exec(subject);
    // A match must report exactly as many groups as the compiled expression declares; the trap
    // turns a mismatch into a crash the fuzzer records.
    if (groups && static_cast<int>(groups->size()) != regex->group_count()) __builtin_trap();
  }
  return 0;
}
