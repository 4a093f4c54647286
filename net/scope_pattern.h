// Scope values of the HTTP bridge: URL patterns in constructor-string form,
// normalised so that a bare origin or origin + "/" covers every path, query
// and fragment.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "net/urlpattern.h"

namespace ivz::net {

// Applies the scope normalisation to the components of a constructor string:
// an absent or empty search or hash becomes "*", and an absent, empty or "/"
// pathname becomes "*".
Result<UrlPatternInit> normalized_scope_init(std::string_view value);

// Compiles a scope value. The error text is
// "`<value>` is not a valid URL pattern: <reason>".
Result<UrlPattern> scope_pattern_from_url_value(std::string_view value);

// The one text of a request URL that is both checked and sent: the
// serialisation of its parse, or nothing when it is not an absolute URL.
std::optional<std::string> normalized_href(std::string_view url);

}  // namespace ivz::net
