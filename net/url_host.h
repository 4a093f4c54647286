// Host parsing of the URL parser: domains (through IDNA), IPv4 in every
// numeric notation, IPv6, and the opaque hosts of non-special schemes.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "net/url_error.h"

namespace ivz::net {

// Parses `input` (the text between "//" or "@" and the port or path) and
// returns the serialised host: a lowercase ASCII domain, a dotted-decimal
// IPv4 address, "[...]" for IPv6, or a percent-encoded opaque host.
Result<std::string, UrlError> parse_host(std::string_view input, bool is_opaque);

// The standard's "ends in a number" test, which routes a domain to the IPv4 parser.
bool ends_in_a_number(std::string_view domain);

// Parses the text between the brackets of an IPv6 host into its serialised
// form (without brackets), or nothing.
std::optional<std::string> parse_ipv6(std::string_view input);

// UTS 46 ToASCII with the settings of a browser's URL parser (non-transitional,
// no STD3 rules, no DNS length check). Nothing when the domain is invalid.
std::optional<std::string> domain_to_ascii(std::string_view domain);

}  // namespace ivz::net
