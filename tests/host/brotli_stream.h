// One Brotli stream of a text, for the packed tables of the host suites: the
// encoder's on Linux (brotli_stream_encoder.cpp); stored meta-blocks where
// there is no encoder, the Windows build (brotli_stream_stored.cpp).
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace ivz::testing {

std::vector<std::uint8_t> brotli(std::string_view text);

}  // namespace ivz::testing
