// The SHA-256 digest that ties a Debian package handed to the privileged
// installation step to the bytes the client verified.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace ivz {

// 64 lower-case hexadecimal digits.
std::string sha256_hex(std::span<const std::uint8_t> bytes);

// Whether `text` has the form sha256_hex gives.
bool is_sha256_hex(std::string_view text);

}  // namespace ivz
