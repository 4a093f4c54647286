// The manifest address of one endpoint for one check: the template variables
// {{current_version}}, {{target}}, {{arch}} and {{bundle_type}} replaced, in
// their plain form and in the percent-encoded form the URL parser gives the
// braces of a path.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"
#include "net/url.h"

namespace ivz {

struct TemplateValues {
  std::string current_version;  // already encoded for URLs
  std::string target;
  std::string arch;
  std::string bundle_type;  // the installer name, or "unknown"
};

// Control bytes, DEL, "+" and every byte from 0x80 become "%XX" (upper-case
// hexadecimal); "1.0.3+7" becomes "1.0.3%2B7".
std::string encode_version_for_url(std::string_view version);

// Substitutes in the endpoint's serialised form and parses the result; a
// result that does not parse fails with the URL parser's message.
Result<net::Url> endpoint_for_check(const net::Url& endpoint, const TemplateValues& values);

}  // namespace ivz
