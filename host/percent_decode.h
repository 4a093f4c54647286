// Percent-decoding of app-scheme paths.
#pragma once

#include <string>
#include <string_view>

namespace ivz {

// Decodes "%XX" escapes once (a "%" not followed by two hex digits stays as
// it is), then reads the bytes as UTF-8: each ill-formed sequence becomes
// U+FFFD, one per maximal invalid subpart.
std::string percent_decode_utf8(std::string_view text);

}  // namespace ivz
