// UTF-8 (our strings) to and from UTF-16 (the Windows API), and the system's
// text for an error code. Windows only.
#pragma once

#include <string>
#include <string_view>

namespace ivz::platform {

// Invalid UTF-8 becomes U+FFFD, as the system converts it.
std::wstring to_wide(std::string_view text);
// Unpaired surrogates become U+FFFD.
std::string to_utf8(std::wstring_view text);

// The system's message for a Windows error code + " (os error N)".
std::string windows_error_text(unsigned long code);
// The same for GetLastError().
std::string last_error_text();

}  // namespace ivz::platform
