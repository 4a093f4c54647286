// Base64 as the bridge needs it: encoding for Basic credentials, and the
// forgiving decoder of the Infra standard for base64 data: URLs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ivz::http {

// Standard alphabet with padding (RFC 4648, section 4).
std::string base64_encode(std::string_view bytes);

// https://infra.spec.whatwg.org/#forgiving-base64-decode
// Nothing when the text is not Base64 even after the forgiving clean-up.
std::optional<std::vector<std::uint8_t>> forgiving_base64_decode(std::string_view text);

}  // namespace ivz::http
