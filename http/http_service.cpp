#include "http/http_service.h"

#include "http/memory_cookie_jar.h"

namespace ivz::http {

CookieJarFactory memory_cookie_jar_factory() {
  return [](App&) -> Result<std::shared_ptr<CookieProvider>> {
    return std::shared_ptr<CookieProvider>(std::make_shared<MemoryCookieJar>());
  };
}

HttpService::HttpService(CookieJarFactory make_jar, net::HttpClient* client)
    : make_jar_(std::move(make_jar)) {
  state_.client = client;
  add_command("fetch", [this](const CommandCall& call) { return fetch(state_, call); });
  add_async_command("fetch_send",
                    [this](CommandCall call) { fetch_send(state_, std::move(call)); });
  add_async_command("fetch_read_body", [](CommandCall call) { fetch_read_body(std::move(call)); });
  add_command("fetch_cancel", [](const CommandCall& call) { return fetch_cancel(call); });
  add_command("fetch_cancel_body", [](const CommandCall& call) { return fetch_cancel_body(call); });
}

Result<void> HttpService::start(App& app, const nlohmann::json&) {
  if (!state_.client) state_.client = &net::HttpClient::shared();
  auto jar = make_jar_(app);
  if (!jar) return make_error("the cookie jar could not be made: " + jar.error());
  state_.jar = std::move(*jar);
  return {};
}

}  // namespace ivz::http
