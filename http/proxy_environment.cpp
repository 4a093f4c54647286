#include "http/proxy_environment.h"

#include "platform/process.h"

namespace ivz::http {
namespace {

// The value of an environment variable that is set and not empty.
std::optional<std::string> non_empty_env(const char* name) {
  auto value = platform::environment_variable(name);
  if (value && value->empty()) value.reset();
  return value;
}

}  // namespace

// The variables the client reads for a URL of `scheme`, in its own order.
// Plain HTTP has no upper-case form: a CGI program gets HTTP_PROXY from a
// request header ("Proxy:"), so it is not trusted.
bool environment_names_proxy(std::string_view scheme) {
  if (scheme == "https") {
    if (non_empty_env("https_proxy") || non_empty_env("HTTPS_PROXY")) return true;
  } else if (non_empty_env("http_proxy")) {
    return true;
  }
  return non_empty_env("all_proxy") || non_empty_env("ALL_PROXY");
}

std::optional<std::string> environment_no_proxy() {
  auto no_proxy = non_empty_env("no_proxy");
  if (!no_proxy) no_proxy = non_empty_env("NO_PROXY");
  return no_proxy;
}

}  // namespace ivz::http
