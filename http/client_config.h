// ClientConfig, the one argument of `plugin:http|fetch`, read from the page's
// JSON. Every failure carries the argument reader's message,
// "invalid args `clientConfig` for command `fetch`: ...".
#pragma once

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "net/http_request.h"
#include "net/url.h"

namespace ivz::http {

struct BasicAuth {
  std::string username;
  std::string password;
};

// A UrlOrConfig: a proxy URL as text is a ProxyConfig with only `url`.
struct ProxyConfig {
  std::string url;
  std::optional<BasicAuth> basic_auth;
  std::optional<std::string> no_proxy;
};

struct ProxyOptions {
  std::optional<ProxyConfig> all;
  std::optional<ProxyConfig> http;
  std::optional<ProxyConfig> https;
};

struct DangerousSettings {
  bool accept_invalid_certs = false;
  bool accept_invalid_hostnames = false;
};

struct ClientConfig {
  std::string method;
  net::Url url{net::UrlRecord{}};  // absolute
  net::HeaderList headers;         // as the page sent them
  std::optional<SharedBytes> data;
  std::optional<std::uint32_t> max_redirections;
  std::optional<std::uint64_t> connect_timeout_ms;
  std::optional<ProxyOptions> proxy;
  std::optional<DangerousSettings> danger;
};

// Where a byte placeholder among the arguments finds its bytes: the call's
// own slices (CommandCall::take_bytes), moved, never copied. Nothing when the
// value is no placeholder; an error when it names bytes the call lacks.
using TakeBytes = std::function<Result<std::optional<SharedBytes>>(const nlohmann::json&)>;

// Reads `clientConfig` of `args`. `command` names the command in the errors.
// Only fixed depths are walked: no nesting the page sends is followed further.
// `data` is a list of byte values, or a placeholder whose bytes `take_bytes`
// gives.
Result<ClientConfig> read_client_config(std::string_view command, const nlohmann::json& args,
                                        const TakeBytes& take_bytes);
// The same for arguments that came with no bytes beside them: a placeholder
// is an object like any other.
Result<ClientConfig> read_client_config(std::string_view command, const nlohmann::json& args);

}  // namespace ivz::http
