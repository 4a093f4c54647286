// The text a response header value that is not UTF-8 is refused with.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ivz::http {

// Nothing for well-formed UTF-8. Otherwise, for the first ill-formed
// sequence: "incomplete utf-8 byte sequence from index <n>" when the text
// ends inside a sequence that could still have been completed, else
// "invalid utf-8 sequence of <n> bytes from index <m>", <n> being the length
// of its maximal ill-formed subpart (1 to 3 bytes).
std::optional<std::string> utf8_error_text(std::string_view text);

}  // namespace ivz::http
