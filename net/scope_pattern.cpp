/*
 * Compiles scope values in two steps, widening the parsed components before the pattern is built
 * from them, and reduces request URLs to their serialised form.
 */
#include "net/scope_pattern.h"

#include "net/url.h"

namespace ivz::net {

Result<UrlPatternInit> normalized_scope_init(std::string_view value) {
  auto init = urlpattern::parse_constructor_string(value);
  if (!init) return init;
  if (!init->search || init->search->empty()) init->search = "*";
  if (!init->hash || init->hash->empty()) init->hash = "*";
  if (!init->pathname || init->pathname->empty() || *init->pathname == "/") init->pathname = "*";
  return init;
}

Result<UrlPattern> scope_pattern_from_url_value(std::string_view value) {
  auto fail = [&](std::string_view reason) {
    return make_error("`" + std::string(value) +
                      "` is not a valid URL pattern: " + std::string(reason));
  };
  auto init = normalized_scope_init(value);
  if (!init) return fail(init.error());
  // A scope is always absolute: without a scheme there is no base to resolve against.
  if (!init->protocol) return fail("a relative pattern needs a base URL");
  auto pattern = UrlPattern::compile(*init);
  if (!pattern) return fail(pattern.error());
  return pattern;
}

std::optional<std::string> normalized_href(std::string_view url) {
  auto parsed = parse_url(url);
  if (!parsed) return std::nullopt;
  return parsed->href();
}

}  // namespace ivz::net
