// The system's UTS 46 ToASCII, for domains that are not plain ASCII: libidn2
// on Linux (idna_idn2.cpp), the system's IdnToAscii on Windows
// (idna_windows.cpp).
#pragma once

#include <optional>
#include <string>

namespace ivz::net {

// Non-transitional processing, no STD3 rules, no DNS length check. Nothing
// when the domain is invalid.
std::optional<std::string> idna_to_ascii(const std::string& utf8_domain);

}  // namespace ivz::net
