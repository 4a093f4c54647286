// JSON that comes from outside (an update manifest, a command's arguments, a
// cookie file) is bounded before it is parsed: a document nested deeper than
// any real one would make the recursive copy and serialisation of the parsed
// value exhaust the stack, and a huge one the memory.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace ivz {

// Far beyond any real document, far below what a thread's stack can recurse.
inline constexpr std::size_t kMaxJsonDepth = 256;

// Why `text` may not be parsed: nested arrays and objects deeper than
// `max_depth` (brackets inside strings do not count), or more than
// `max_bytes` bytes. Nothing when it is within both. One pass, no recursion.
std::optional<std::string> json_limit_violation(std::string_view text, std::size_t max_bytes,
                                                std::size_t max_depth = kMaxJsonDepth);

}  // namespace ivz
