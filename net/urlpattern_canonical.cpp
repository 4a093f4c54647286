// The encoding callbacks of URL Pattern
// (https://urlpattern.spec.whatwg.org/#canon-encoding-callbacks): each runs
// the URL parser on one component, as the URL would have it.
#include "net/urlpattern_canonical.h"

#include "net/url.h"
#include "net/url_text.h"

namespace ivz::net::urlpattern {
namespace {

Error invalid(std::string_view what, std::string_view value) {
  return make_error("invalid " + std::string(what) + " '" + std::string(value) + "'");
}

}  // namespace

// https://urlpattern.spec.whatwg.org/#canonicalize-a-protocol: parse
// "<value>://" and a dummy host, and take the scheme.
Result<std::string> canonicalize_protocol(std::string_view value) {
  if (value.empty()) return std::string();
  auto url = parse_url(std::string(value) + "://dummy.test");
  if (!url) return invalid("protocol", value);
  return url->record().scheme;
}

// https://urlpattern.spec.whatwg.org/#canonicalize-a-username: what setting
// the username gives (userinfo percent-encode set).
Result<std::string> canonicalize_username(std::string_view value) {
  std::string out;
  append_percent_encoded(out, value, EncodeSet::kUserinfo);
  return out;
}

// https://urlpattern.spec.whatwg.org/#canonicalize-a-password
Result<std::string> canonicalize_password(std::string_view value) {
  std::string out;
  append_percent_encoded(out, value, EncodeSet::kUserinfo);
  return out;
}

// https://urlpattern.spec.whatwg.org/#canonicalize-a-hostname: the basic URL
// parser from the hostname state.
Result<std::string> canonicalize_hostname(std::string_view value) {
  if (value.empty()) return std::string();
  UrlRecord url;
  // Hostnames are read as the hosts of special URLs: domains go through IDNA.
  url.scheme = "https";
  if (!parse_url_component(value, url, UrlParserState::kHostname)) {
    return invalid("hostname", value);
  }
  return url.host.value_or("");
}

// https://urlpattern.spec.whatwg.org/#canonicalize-an-ipv6-hostname: hex
// digits, "[", "]" and ":" only, lowercased.
Result<std::string> canonicalize_ipv6_hostname(std::string_view value) {
  std::string result;
  for (char c : value) {
    if (!is_ascii_hex_digit(c) && c != '[' && c != ']' && c != ':') {
      return invalid("IPv6 hostname", value);
    }
    result += ascii_lower(c);
  }
  return result;
}

// https://urlpattern.spec.whatwg.org/#canonicalize-a-port: the basic URL
// parser from the port state, with the protocol as scheme so that a default
// port becomes the empty string.
Result<std::string> canonicalize_port(std::string_view value,
                                      std::optional<std::string_view> protocol) {
  if (value.empty()) return std::string();
  UrlRecord url;
  if (protocol) url.scheme = std::string(*protocol);
  if (!parse_url_component(value, url, UrlParserState::kPort)) return invalid("port", value);
  return url.port ? std::to_string(*url.port) : std::string();
}

// https://urlpattern.spec.whatwg.org/#canonicalize-a-pathname: the basic URL
// parser from the path start state. Without a leading "/", "/-" goes first
// (the parser would add a "/", and "-" keeps a leading dot from reading as
// "/."), and the two are cut off again.
Result<std::string> canonicalize_pathname(std::string_view value) {
  if (value.empty()) return std::string();
  bool leading_slash = value.front() == '/';
  std::string modified = leading_slash ? std::string() : "/-";
  modified += value;
  UrlRecord url;
  if (!parse_url_component(modified, url, UrlParserState::kPathStart)) {
    return invalid("pathname", value);
  }
  std::string result = serialize_path(url);
  if (!leading_slash) result.erase(0, 2);
  return result;
}

// https://urlpattern.spec.whatwg.org/#canonicalize-an-opaque-pathname: the
// basic URL parser from the opaque path state.
Result<std::string> canonicalize_opaque_pathname(std::string_view value) {
  if (value.empty()) return std::string();
  UrlRecord url;
  url.opaque_path = true;
  url.path.assign(1, std::string());
  if (!parse_url_component(value, url, UrlParserState::kOpaquePath)) {
    return invalid("pathname", value);
  }
  return serialize_path(url);
}

// https://urlpattern.spec.whatwg.org/#canonicalize-a-search: the basic URL
// parser from the query state.
Result<std::string> canonicalize_search(std::string_view value) {
  if (value.empty()) return std::string();
  UrlRecord url;
  url.query = std::string();
  if (!parse_url_component(value, url, UrlParserState::kQuery)) return invalid("search", value);
  return *url.query;
}

// https://urlpattern.spec.whatwg.org/#canonicalize-a-hash: the basic URL
// parser from the fragment state.
Result<std::string> canonicalize_hash(std::string_view value) {
  if (value.empty()) return std::string();
  UrlRecord url;
  url.fragment = std::string();
  if (!parse_url_component(value, url, UrlParserState::kFragment)) return invalid("hash", value);
  return *url.fragment;
}

}  // namespace ivz::net::urlpattern
