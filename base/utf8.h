// UTF-8 and percent-decoding helpers shared by the URL parser and the app
// scheme: both must read the same bytes the same way.
#pragma once

#include <string>
#include <string_view>

namespace ivz {

// Decodes %XX sequences; a "%" not followed by two hex digits stays as it is.
std::string percent_decode(std::string_view text);

// True when `text` is well-formed UTF-8 (no surrogates, no overlongs).
bool is_well_formed_utf8(std::string_view text);

// Returns `text` with every ill-formed UTF-8 sequence replaced by U+FFFD, one
// per maximal ill-formed subpart.
std::string to_well_formed_utf8(std::string_view text);

// Decodes one code point at `pos` of well-formed UTF-8, advancing `pos`.
char32_t next_code_point(std::string_view text, std::size_t& pos);

// Appends the UTF-8 form of `cp`.
void append_utf8(std::string& out, char32_t cp);

}  // namespace ivz
