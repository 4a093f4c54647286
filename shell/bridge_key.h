// The per-process key that the page-side transport presents with every call,
// so that only the shell's own injected script reaches the command bridge.
// Drawn anew for every process; never stored or logged.
#pragma once

#include <string>
#include <string_view>

namespace ivz {

// 32 random bytes as 64 lower-case hexadecimal digits.
std::string generate_bridge_key();

// Constant-time comparison (for equal lengths).
bool bridge_key_matches(std::string_view expected, std::string_view presented);

}  // namespace ivz
