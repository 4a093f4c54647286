// URL Pattern: a pattern per URL component, compiled from a constructor
// string ("https://api.example/*") or from a dictionary of components, and
// matched against URLs.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "net/url.h"
#include "net/urlpattern_regex.h"

namespace ivz::net {

// Component patterns (or, as input, component values) by name; absent
// members are not given. `base_url` is the baseURL member.
struct UrlPatternInit {
  std::optional<std::string> protocol, username, password, hostname, port, pathname, search, hash;
  std::optional<std::string> base_url;
};

struct UrlPatternComponentResult {
  std::string input;
  // Group name and value, in pattern order; nothing for a group that did not take part.
  std::vector<std::pair<std::string, std::optional<std::string>>> groups;
};

struct UrlPatternResult {
  UrlPatternComponentResult protocol, username, password, hostname, port, pathname, search, hash;
};

class UrlPattern {
 public:
  // One compiled component: its normalised pattern text and its matcher.
  struct Component {
    std::string pattern;
    std::vector<std::string> names;
    std::vector<int> group_indices;  // capture index of each name
    bool has_regexp_groups = false;
    // Most components are one literal, one "*", or a literal followed by "*"
    // (as "/*"): those skip the regex engine.
    enum class Shape : std::uint8_t { kRegex, kFixed, kAnything, kPrefix } shape = Shape::kRegex;
    std::string fixed;  // the literal, or the prefix before the wildcard
    bool ignore_case = false;
    std::optional<PatternRegex> regex;

    bool matches(std::string_view input) const;
    std::optional<UrlPatternComponentResult> exec(std::string_view input) const;
  };

  static Result<UrlPattern> compile(std::string_view constructor_string,
                                    std::optional<std::string_view> base_url = std::nullopt,
                                    bool ignore_case = false);
  static Result<UrlPattern> compile(const UrlPatternInit& init, bool ignore_case = false);

  const std::string& protocol() const { return protocol_.pattern; }
  const std::string& username() const { return username_.pattern; }
  const std::string& password() const { return password_.pattern; }
  const std::string& hostname() const { return hostname_.pattern; }
  const std::string& port() const { return port_.pattern; }
  const std::string& pathname() const { return pathname_.pattern; }
  const std::string& search() const { return search_.pattern; }
  const std::string& hash() const { return hash_.pattern; }
  bool has_regexp_groups() const;

  bool test(const Url& url) const;
  std::optional<UrlPatternResult> exec(const Url& url) const;

  // A URL text with an optional base; a text that does not parse does not match.
  std::optional<UrlPatternResult> exec(std::string_view input,
                                       std::optional<std::string_view> base = std::nullopt) const;
  // A dictionary of component values. An error for a dictionary that carries
  // a base URL together with `base` given separately.
  Result<std::optional<UrlPatternResult>> exec(
      const UrlPatternInit& input, std::optional<std::string_view> base = std::nullopt) const;

 private:
  std::optional<UrlPatternResult> exec_components(const std::string* values[8]) const;

  Component protocol_, username_, password_, hostname_, port_, pathname_, search_, hash_;
};

namespace urlpattern {

// Reads a constructor string into a dictionary of component patterns.
Result<UrlPatternInit> parse_constructor_string(std::string_view input);

// Does a protocol pattern match any special scheme?
bool protocol_pattern_matches_special_scheme(std::string_view protocol_pattern);

// The dictionary processing shared by compiling ("pattern") and matching ("url").
enum class InitType : std::uint8_t { kPattern, kUrl };
Result<UrlPatternInit> process_init(const UrlPatternInit& init, InitType type);

}  // namespace urlpattern
}  // namespace ivz::net
