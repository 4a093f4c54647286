/*
 * Compiles a URL pattern into eight components, one for each part of a URL, and matches URLs or
 * dictionaries of components against them. Compilation funnels a constructor string into a
 * dictionary, normalises it with process_init, and turns each entry into a part list, a regular
 * expression and, where possible, a fast shape. The protocol must be compiled before the pathname,
 * because the schemes it matches decide how the pathname is parsed and encoded. Matching lines up
 * eight strings in the same fixed order as the components and stops at the first that fails. The
 * same process_init serves both sides: patterns keep their text, while URL input is canonicalised.
 */
#include "net/urlpattern.h"

#include <array>
#include <cstring>

#include "net/url_text.h"
#include "net/urlpattern_canonical.h"
#include "net/urlpattern_parser.h"

namespace ivz::net {

using urlpattern::EncodingCallback;
using urlpattern::InitType;
using urlpattern::Options;
using urlpattern::Part;
using urlpattern::PartType;
using Component = UrlPattern::Component;

namespace {

// Scheme names are bare, without ":", like the protocol values they are compared with.
constexpr std::array<std::string_view, 6> kSpecialSchemes = {"ftp",   "file", "http",
                                                             "https", "ws",   "wss"};

// A full wildcard is ".*", and in ECMAScript regular expressions "." does not match LF, CR, U+2028
// or U+2029. The wildcard shapes therefore cannot answer for input holding one of these, and
// matches and exec send such input to the regular expression. The two byte strings are the UTF-8
// forms of U+2028 and U+2029.
bool has_line_terminator(std::string_view s) {
  return s.find_first_of("\r\n") != std::string_view::npos ||
         s.find("\xE2\x80\xA8") != std::string_view::npos ||
         s.find("\xE2\x80\xA9") != std::string_view::npos;
}

// The cast matters where char is signed: a byte of 0x80 or more would be negative there and pass
// as ASCII.
bool is_ascii(std::string_view s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

// Folds A to Z only, so "Foo" equals "fOO" but other letters must agree byte for byte. The size
// test comes first so that one index stays in range for both strings.
bool equals_ascii_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  return true;
}

// Picks the fast shape of a component when its parts allow one. The standard
// matches every component with its regular expression and lets an
// implementation match the part list directly: these shapes do so.
void choose_shape(Component& component, const std::vector<Part>& parts, bool ignore_case) {
  // An empty part list leaves `fixed` empty, so the component matches the empty string and nothing
  // else.
  if (parts.empty()) {
    component.shape = Component::Shape::kFixed;
  } else if (parts.size() == 1 && parts[0].type == PartType::kFixedText &&
             parts[0].modifier == urlpattern::Modifier::kNone &&
             (!ignore_case || is_ascii(parts[0].value))) {
    // Under ignore_case this shape is limited to ASCII text, because its comparison folds ASCII
    // letters only; other text stays with the regular expression.
    component.shape = Component::Shape::kFixed;
    component.fixed = parts[0].value;
  } else if (parts.size() == 1 && parts[0].type == PartType::kFullWildcard &&
             parts[0].modifier == urlpattern::Modifier::kNone && parts[0].prefix.empty() &&
             parts[0].suffix.empty()) {
    // A prefix or suffix would have to appear in the input, so a wildcard carrying either is not
    // "anything".
    component.shape = Component::Shape::kAnything;
  } else if (!ignore_case && !parts.empty() && parts.size() <= 2 &&
             parts.back().type == PartType::kFullWildcard &&
             parts.back().modifier == urlpattern::Modifier::kNone && parts.back().suffix.empty() &&
             (parts.size() == 1 || (parts[0].type == PartType::kFixedText &&
                                    parts[0].modifier == urlpattern::Modifier::kNone))) {
    // The literal is the fixed text followed by the wildcard's own prefix: a part "/foo" and a
    // wildcard with prefix "/" give "/foo/". Patterns that ignore case are kept out because the
    // prefix test in matches compares exact bytes.
    component.shape = Component::Shape::kPrefix;
    component.fixed = (parts.size() == 2 ? parts[0].value : "") + parts.back().prefix;
  }
}

// https://urlpattern.spec.whatwg.org/#compile-a-component: parse the pattern
// string, generate its regular expression and name list, compile it (an
// invalid one refuses the pattern), and generate the normalised pattern string.
Result<Component> compile_component(std::string_view input, const EncodingCallback& encode,
                                    const Options& options) {
  auto parts = urlpattern::parse_pattern_string(input, options, encode);
  if (!parts) return parts.failure();
  urlpattern::GeneratedRegex generated = urlpattern::generate_regex(*parts, options);
  auto regex = PatternRegex::compile(generated.source, options.ignore_case);
  // The expression is compiled even when a fast shape is chosen later, so a bad one is refused
  // here and the wildcard shapes have something to fall back on.
  if (!regex) return make_error("invalid regular expression: " + regex.error());
  Component component;
  component.pattern = urlpattern::generate_pattern_string(*parts, options);
  component.names = std::move(generated.names);
  component.regex = std::move(*regex);
  component.ignore_case = options.ignore_case;
  // Capture groups are numbered from 1, and each part other than fixed text opens one. A regexp
  // part may hold groups of its own, which shift those after it: with "(a)(b)" as the first such
  // part, its group is 1, its inner groups are 2 and 3, and the next part gets 4. Exec reads this
  // list in step with `names`, so the two must stay parallel.
  int next_group = 1;
  for (const Part& part : *parts) {
    if (part.type == PartType::kFixedText) continue;
    component.group_indices.push_back(next_group);
    next_group += 1 + (part.type == PartType::kRegexp ? PatternRegex::count_groups(part.value) : 0);
    if (part.type == PartType::kRegexp) component.has_regexp_groups = true;
  }
  choose_shape(component, *parts, options.ignore_case);
  return component;
}

// The function pointer is captured by value, so the returned callback does not depend on this
// call's stack frame.
EncodingCallback callback(Result<std::string> (*f)(std::string_view)) {
  return [f](std::string_view value) { return f(value); };
}

// https://urlpattern.spec.whatwg.org/#hostname-pattern-is-an-ipv6-address:
// starts with "[", "{[" or "\[".
bool hostname_pattern_is_ipv6(std::string_view input) {
  // A lone "[" is not taken as IPv6, and the length test keeps input[1] in range.
  if (input.size() < 2) return false;
  return input[0] == '[' || ((input[0] == '{' || input[0] == '\\') && input[1] == '[');
}

// https://urlpattern.spec.whatwg.org/#process-a-base-url-string: escaped for
// a pattern, as it is for a URL.
std::string process_base_url_string(std::string_view input, InitType type) {
  // Unescaped, a "*" in a base URL's path would turn into a wildcard when the inherited text is
  // compiled as a pattern.
  return type == InitType::kPattern ? urlpattern::escape_pattern_string(input) : std::string(input);
}

// https://urlpattern.spec.whatwg.org/#is-an-absolute-pathname
bool is_absolute_pathname(std::string_view input, InitType type) {
  if (input.empty()) return false;
  if (input[0] == '/') return true;
  // A URL's pathname is absolute only with a leading "/". A pattern may also write that slash as
  // "\/" or "{/", which needs a second character to look at.
  if (type == InitType::kUrl || input.size() < 2) return false;
  return (input[0] == '\\' || input[0] == '{') && input[1] == '/';
}

// https://urlpattern.spec.whatwg.org/#process-pathname-for-init: kept as it is
// for a pattern; for a URL canonicalised as a special scheme's path (or with
// no protocol), otherwise as an opaque path.
Result<std::string> process_pathname(std::string_view value, std::string_view protocol,
                                     InitType type) {
  if (type == InitType::kPattern) return std::string(value);
  // An empty protocol counts as special, so a dictionary with only a pathname gets ordinary path
  // treatment; "data" would take the opaque branch.
  bool special = protocol.empty();
  for (std::string_view scheme : kSpecialSchemes) special = special || protocol == scheme;
  return special ? urlpattern::canonicalize_pathname(value)
                 : urlpattern::canonicalize_opaque_pathname(value);
}

// https://urlpattern.spec.whatwg.org/#process-a-urlpatterninit, step 11 (with
// a base URL): fills the components that the dictionary leaves to it. A
// component given in the dictionary stops every later one of protocol,
// hostname, port, pathname, search, hash from being inherited; username and
// password are inherited only for a URL.
Result<void> apply_base_url(const UrlPatternInit& init, InitType type, const Url& base,
                            UrlPatternInit& result) {
  // Presence is tested on `init`, not on `result`, because for a URL `result` already holds an
  // empty string in each slot.
  const UrlRecord& b = base.record();
  bool has_protocol = init.protocol.has_value();
  bool authority_given = has_protocol || init.hostname || init.port;
  if (!has_protocol) result.protocol = process_base_url_string(b.scheme, type);
  if (type != InitType::kPattern && !authority_given && !init.username) {
    result.username = process_base_url_string(b.username, type);
  }
  // A username given in the dictionary also blocks the base's password, so credentials from two
  // sources are not combined.
  if (type != InitType::kPattern && !authority_given && !init.username && !init.password) {
    result.password = process_base_url_string(b.password, type);
  }
  if (!authority_given) {
    result.hostname = process_base_url_string(b.host.value_or(""), type);
    // A base without a port yields "", not an absent value. In a pattern the difference counts:
    // absent becomes "*" and matches any port, while "" matches only a URL with no explicit port.
    result.port = b.port ? std::to_string(*b.port) : std::string();
  }
  if (!authority_given && !init.pathname) {
    result.pathname = process_base_url_string(serialize_path(b), type);
  }
  if (!authority_given && !init.pathname && !init.search) {
    result.search = process_base_url_string(b.query.value_or(""), type);
  }
  if (!authority_given && !init.pathname && !init.search && !init.hash) {
    result.hash = process_base_url_string(b.fragment.value_or(""), type);
  }
  return {};
}

}  // namespace

namespace urlpattern {

// https://urlpattern.spec.whatwg.org/#protocol-component-matches-a-special-scheme,
// from the protocol's pattern string.
bool protocol_pattern_matches_special_scheme(std::string_view protocol_pattern) {
  // Compiles the pattern and tries it on real scheme names, so "http{s}?" and "*" count as
  // special. A pattern that does not compile counts as no match, not as an error.
  auto component =
      compile_component(protocol_pattern, callback(canonicalize_protocol), default_options());
  if (!component) return false;
  for (std::string_view scheme : kSpecialSchemes) {
    if (component->matches(scheme)) return true;
  }
  return false;
}

// https://urlpattern.spec.whatwg.org/#process-a-urlpatterninit. For a URL
// every component starts as the empty string; for a pattern as absent.
Result<UrlPatternInit> process_init(const UrlPatternInit& init, InitType type) {
  UrlPatternInit result;
  // These empty strings are what lets the dictionary form of exec dereference all eight slots
  // without testing them.
  if (type == InitType::kUrl) {
    result.protocol = result.username = result.password = result.hostname = result.port =
        result.pathname = result.search = result.hash = std::string();
  }
  std::optional<Url> base;
  // The base goes in first so that the dictionary's own components, handled below, overwrite
  // whatever was inherited.
  if (init.base_url) {
    base = parse_url(*init.base_url);
    if (!base) return make_error("invalid base URL '" + *init.base_url + "'");
    if (auto r = apply_base_url(init, type, *base, result); !r) return r.failure();
  }
  // Stores a successful value and returns true; on failure the slot is left alone and the caller
  // words the error for its component.
  auto set = [&](std::optional<std::string>& slot, Result<std::string> value) -> bool {
    if (!value) return false;
    slot = std::move(*value);
    return true;
  };
  // Pattern text is only copied here. Its literal pieces are encoded later by the callback given
  // to compile_component, since canonicalising the whole string now would damage the pattern
  // syntax.
  bool pattern = type == InitType::kPattern;
  std::string error;
  auto keep = [&](std::string_view v) -> Result<std::string> { return std::string(v); };
  if (init.protocol) {
    std::string_view v = *init.protocol;
    // Both "https:" and "https" are accepted; one trailing colon is dropped.
    if (v.ends_with(':')) v.remove_suffix(1);
    if (!set(result.protocol, pattern ? keep(v) : canonicalize_protocol(v))) {
      return make_error("invalid protocol '" + *init.protocol + "'");
    }
  }
  if (init.username && !set(result.username, pattern ? keep(*init.username)
                                                     : canonicalize_username(*init.username))) {
    return make_error("invalid username");
  }
  if (init.password && !set(result.password, pattern ? keep(*init.password)
                                                     : canonicalize_password(*init.password))) {
    return make_error("invalid password");
  }
  if (init.hostname && !set(result.hostname, pattern ? keep(*init.hostname)
                                                     : canonicalize_hostname(*init.hostname))) {
    return make_error("invalid hostname '" + *init.hostname + "'");
  }
  // Canonicalising the port takes the resulting protocol, given or inherited, so the protocol has
  // to be settled before this step. The pathname below depends on it too.
  if (init.port && !set(result.port, pattern ? keep(*init.port)
                                             : canonicalize_port(*init.port, result.protocol))) {
    return make_error("invalid port '" + *init.port + "'");
  }
  if (init.pathname) {
    std::string pathname = *init.pathname;
    // A relative pathname replaces everything after the last slash of the base path: "c" against
    // "/a/b" finds the slash at index 2, keeps "/a/" and gives "/a/c". An empty pathname is
    // relative as well and gives "/a/". An opaque base path has no directories to resolve against,
    // so it is skipped.
    if (base && !base->record().opaque_path && !is_absolute_pathname(pathname, type)) {
      std::string base_path = process_base_url_string(serialize_path(base->record()), type);
      std::size_t slash = base_path.rfind('/');
      if (slash != std::string::npos) pathname = base_path.substr(0, slash + 1) + pathname;
    }
    if (!set(result.pathname, process_pathname(pathname, result.protocol.value_or(""), type))) {
      return make_error("invalid pathname '" + *init.pathname + "'");
    }
  }
  if (init.search) {
    std::string_view v = *init.search;
    // One leading "?" is a delimiter and not part of the value; a second one would be kept.
    if (v.starts_with('?')) v.remove_prefix(1);
    if (!set(result.search, pattern ? keep(v) : canonicalize_search(v))) {
      return make_error("invalid search");
    }
  }
  if (init.hash) {
    std::string_view v = *init.hash;
    if (v.starts_with('#')) v.remove_prefix(1);
    if (!set(result.hash, pattern ? keep(v) : canonicalize_hash(v))) {
      return make_error("invalid hash");
    }
  }
  return result;
}

}  // namespace urlpattern

// Fixed text is decided without the regular expression. The two wildcard shapes answer directly
// unless the input has a line terminator, in which case they break out of the switch to the
// regular expression.
bool Component::matches(std::string_view input) const {
  switch (shape) {
    case Shape::kFixed:
      return ignore_case ? equals_ascii_ignoring_case(input, fixed) : input == fixed;
    case Shape::kAnything:
      if (!has_line_terminator(input)) return true;
      break;
    case Shape::kPrefix:
      if (!has_line_terminator(input)) return input.starts_with(fixed);
      break;
    case Shape::kRegex:
      break;
  }
  return regex->exec(input).has_value();
}

std::optional<UrlPatternComponentResult> Component::exec(std::string_view input) const {
  UrlPatternComponentResult result;
  result.input = std::string(input);
  // This condition must mirror the switch in matches: it holds exactly when that call is decided
  // without the regular expression, which would otherwise run without its groups being kept.
  bool simple = shape == Shape::kFixed || ((shape == Shape::kAnything || shape == Shape::kPrefix) &&
                                           !has_line_terminator(input));
  if (simple) {
    if (!matches(input)) return std::nullopt;
    // The wildcard shapes have exactly one group, the text after the literal: with `fixed`
    // "/foo/", the input "/foo/bar" gives "bar". For kAnything `fixed` is empty, so the group is
    // the whole input.
    if (shape != Shape::kFixed) {
      result.groups.emplace_back(names[0], std::string(input.substr(fixed.size())));
    }
    return result;
  }
  auto groups = regex->exec(input);
  if (!groups) return std::nullopt;
  for (std::size_t i = 0; i < names.size(); ++i) {
    // Group numbers start at 1 while the result of the regular expression holds group 1 at index
    // 0. A group past its end is reported as having no value.
    std::size_t index = static_cast<std::size_t>(group_indices[i]) - 1;
    result.groups.emplace_back(names[i], index < groups->size() ? (*groups)[index] : std::nullopt);
  }
  return result;
}

// https://urlpattern.spec.whatwg.org/#url-pattern-create, from a constructor
// string: parse it; without a base URL it must name a protocol.
Result<UrlPattern> UrlPattern::compile(std::string_view constructor_string,
                                       std::optional<std::string_view> base_url, bool ignore_case) {
  auto init = urlpattern::parse_constructor_string(constructor_string);
  if (!init) return init.failure();
  if (!base_url && !init->protocol) {
    return make_error("a relative pattern needs a base URL");
  }
  // The base is stored unparsed; process_init parses it and reports an invalid one.
  if (base_url) init->base_url = std::string(*base_url);
  return compile(*init, ignore_case);
}

// https://urlpattern.spec.whatwg.org/#url-pattern-create, from the dictionary:
// process it as a pattern, "*" for every absent component, drop a default
// port, then compile each component with its encoding callback and options.
Result<UrlPattern> UrlPattern::compile(const UrlPatternInit& init, bool ignore_case) {
  auto processed = urlpattern::process_init(init, InitType::kPattern);
  if (!processed) return processed.failure();
  UrlPatternInit& p = *processed;
  for (auto* slot : {&p.protocol, &p.username, &p.password, &p.hostname, &p.port, &p.pathname,
                     &p.search, &p.hash}) {
    if (!*slot) *slot = "*";
  }
  // The comparison is literal, so "https" with "443" loses its port, but a protocol pattern such
  // as "http{s}?" keeps it. Without this step the pattern would never match, because a parsed URL
  // does not carry its default port. The default is tested before it is read, as a scheme like
  // "file" has none.
  for (std::string_view scheme : kSpecialSchemes) {
    if (*p.protocol == scheme && default_port(scheme) &&
        *p.port == std::to_string(*default_port(scheme))) {
      p.port = "";
    }
  }
  UrlPattern pattern;
  Options defaults = urlpattern::default_options();
  struct Step {
    Component* target;
    const std::string* input;
    EncodingCallback encode;
    Options options;
  };
  Options hostname_options = urlpattern::hostname_options();
  // The spelling of the pattern picks the encoder, since bracketed IPv6 text does not follow the
  // rules for domain names.
  auto hostname_encoder = hostname_pattern_is_ipv6(*p.hostname)
                              ? callback(urlpattern::canonicalize_ipv6_hostname)
                              : callback(urlpattern::canonicalize_hostname);
  // No protocol is passed with the port here, as the default port was already dropped above.
  auto port_encoder = [](std::string_view v) { return urlpattern::canonicalize_port(v); };
  // These five components do not receive the caller's ignore_case; it reaches only pathname,
  // search and hash below.
  for (const Step& step :
       {Step{&pattern.protocol_, &*p.protocol, callback(urlpattern::canonicalize_protocol),
             defaults},
        Step{&pattern.username_, &*p.username, callback(urlpattern::canonicalize_username),
             defaults},
        Step{&pattern.password_, &*p.password, callback(urlpattern::canonicalize_password),
             defaults},
        Step{&pattern.hostname_, &*p.hostname, hostname_encoder, hostname_options},
        Step{&pattern.port_, &*p.port, port_encoder, defaults}}) {
    auto component = compile_component(*step.input, step.encode, step.options);
    if (!component) return component.failure();
    *step.target = std::move(*component);
  }
  Options compile_options = defaults;
  compile_options.ignore_case = ignore_case;
  // The compiled protocol is asked, not its text, so "*" counts as special and the pathname is
  // then parsed with the pathname options and encoded as an ordinary path.
  bool special = false;
  for (std::string_view scheme : kSpecialSchemes)
    special = special || pattern.protocol_.matches(scheme);
  Options path_options = special ? urlpattern::pathname_options() : defaults;
  path_options.ignore_case = ignore_case;
  for (const Step& step :
       {Step{&pattern.pathname_, &*p.pathname,
             callback(special ? urlpattern::canonicalize_pathname
                              : urlpattern::canonicalize_opaque_pathname),
             path_options},
        Step{&pattern.search_, &*p.search, callback(urlpattern::canonicalize_search),
             compile_options},
        Step{&pattern.hash_, &*p.hash, callback(urlpattern::canonicalize_hash), compile_options}}) {
    auto component = compile_component(*step.input, step.encode, step.options);
    if (!component) return component.failure();
    *step.target = std::move(*component);
  }
  return pattern;
}

// The flag is set only by parts of the regexp type, so a plain "*" does not count although it
// captures a group.
bool UrlPattern::has_regexp_groups() const {
  for (const Component* c :
       {&protocol_, &username_, &password_, &hostname_, &port_, &pathname_, &search_, &hash_}) {
    if (c->has_regexp_groups) return true;
  }
  return false;
}

// https://urlpattern.spec.whatwg.org/#url-pattern-match, from the component
// values on: every component must match; the groups of each make its result.
std::optional<UrlPatternResult> UrlPattern::exec_components(const std::string* values[8]) const {
  // The order of this array, of `slots` and of every caller's `values` must be the same, because
  // they are joined by index alone. All eight pointers must be non-null.
  const Component* components[8] = {&protocol_, &username_, &password_, &hostname_,
                                    &port_,     &pathname_, &search_,   &hash_};
  UrlPatternResult result;
  UrlPatternComponentResult* slots[8] = {&result.protocol, &result.username, &result.password,
                                         &result.hostname, &result.port,     &result.pathname,
                                         &result.search,   &result.hash};
  for (int i = 0; i < 8; ++i) {
    auto component = components[i]->exec(*values[i]);
    if (!component) return std::nullopt;
    *slots[i] = std::move(*component);
  }
  return result;
}

std::optional<UrlPatternResult> UrlPattern::exec(const Url& url) const {
  const UrlRecord& r = url.record();
  // The locals hold the values that have to be built or defaulted, and `values` points into them
  // and into the record, so both must live until exec_components returns. Missing parts become "".
  std::string host = r.host.value_or("");
  std::string port = r.port ? std::to_string(*r.port) : std::string();
  std::string path = serialize_path(r);
  std::string query = r.query.value_or("");
  std::string fragment = r.fragment.value_or("");
  const std::string* values[8] = {&r.scheme, &r.username, &r.password, &host,
                                  &port,     &path,       &query,      &fragment};
  return exec_components(values);
}

// Host, query and fragment are viewed in place, and only the port and, when needed, the path are
// built as strings. Any change to how a component's value is derived must be made in exec as well,
// or the two will disagree.
bool UrlPattern::test(const Url& url) const {
  // The same steps as exec, without building the groups: this is the scope check's hot path.
  const UrlRecord& r = url.record();
  if (!protocol_.matches(r.scheme) || !username_.matches(r.username) ||
      !password_.matches(r.password) || !hostname_.matches(r.host ? *r.host : std::string_view())) {
    return false;
  }
  if (!port_.matches(r.port ? std::to_string(*r.port) : std::string())) return false;
  // A pathname of "*" matches every serialised path (no line terminators survive parsing).
  if (pathname_.shape != Component::Shape::kAnything && !pathname_.matches(serialize_path(r))) {
    return false;
  }
  return search_.matches(r.query ? std::string_view(*r.query) : std::string_view()) &&
         hash_.matches(r.fragment ? std::string_view(*r.fragment) : std::string_view());
}

std::optional<UrlPatternResult> UrlPattern::exec(std::string_view input,
                                                 std::optional<std::string_view> base) const {
  std::optional<Url> base_url;
  if (base) {
    base_url = parse_url(*base);
    // Unparseable text, in the base or in the input, is reported as no match and cannot be told
    // apart from a real mismatch.
    if (!base_url) return std::nullopt;
  }
  auto url = parse_url(input, base_url ? &*base_url : nullptr);
  if (!url) return std::nullopt;
  return exec(*url);
}

Result<std::optional<UrlPatternResult>> UrlPattern::exec(
    const UrlPatternInit& input, std::optional<std::string_view> base) const {
  // Only this misuse is an error. A dictionary that cannot be processed gives an empty optional,
  // the same as one that does not match. A base may still be given inside the dictionary as
  // base_url.
  if (base) return make_error("a base URL cannot be given with a dictionary input");
  auto processed = urlpattern::process_init(input, InitType::kUrl);
  if (!processed) return std::optional<UrlPatternResult>();
  const UrlPatternInit& p = *processed;
  // Each slot holds a value here, because process_init starts them all as empty strings for a URL
  // and only replaces them with other strings.
  const std::string* values[8] = {&*p.protocol, &*p.username, &*p.password, &*p.hostname,
                                  &*p.port,     &*p.pathname, &*p.search,   &*p.hash};
  return exec_components(values);
}

}  // namespace ivz::net
