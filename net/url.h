// URL records, the URL parser and the serialiser. The parser follows the
// WHATWG URL Standard step by step; the text a URL serialises to (href) is the
// one form of a URL that the rest of the client checks and sends.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "net/url_error.h"

namespace ivz::net {

// The parts of a parsed URL. `host` holds the serialised host (empty string
// for an empty host, nullopt for none). An opaque path is one string kept in
// `path[0]` with `opaque_path` set.
struct UrlRecord {
  std::string scheme;
  std::string username;
  std::string password;
  std::optional<std::string> host;
  std::optional<std::uint16_t> port;
  std::vector<std::string> path;
  bool opaque_path = false;
  std::optional<std::string> query;
  std::optional<std::string> fragment;

  bool is_special() const;
  bool includes_credentials() const { return !username.empty() || !password.empty(); }
};

// Parser states a caller may start from instead of the scheme start. The URL
// Pattern canonicalisation runs the parser on one component this way.
enum class UrlParserState : std::uint8_t {
  kSchemeStart,
  kHostname,
  kPort,
  kPathStart,
  kOpaquePath,
  kQuery,
  kFragment,
};

class Url {
 public:
  explicit Url(UrlRecord record) : record_(std::move(record)) {}

  const UrlRecord& record() const { return record_; }

  std::string href() const;
  std::string origin() const;
  std::string protocol() const { return record_.scheme + ":"; }
  const std::string& username() const { return record_.username; }
  const std::string& password() const { return record_.password; }
  std::string host() const;
  std::string hostname() const { return record_.host.value_or(""); }
  std::string port() const;
  std::string pathname() const;
  std::string search() const;
  std::string hash() const;

 private:
  UrlRecord record_;
};

// Parses `input` against an optional base URL. Nothing on failure.
std::optional<Url> parse_url(std::string_view input, const Url* base = nullptr);

// Like parse_url, with the reason of a failure as text ("empty host", ...).
Result<Url> parse_url_or_error(std::string_view input, const Url* base = nullptr);

// Runs the parser on `input` from `state` into an existing record, as the
// standard's "state override" does. Returns false on failure.
bool parse_url_component(std::string_view input, UrlRecord& url, UrlParserState state);

// Serialises a path list (or opaque path) as the pathname getter does.
std::string serialize_path(const UrlRecord& url);

// The default port of a special scheme, if it has one.
std::optional<std::uint16_t> default_port(std::string_view scheme);

bool is_special_scheme(std::string_view scheme);

}  // namespace ivz::net
