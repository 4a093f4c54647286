#include "http/http_service.h"

#include "http/cookie_jar.h"
#include "http/cookie_jar_load.h"
#include "http/cookie_saver.h"
#include "http/saving_cookie_provider.h"
#include "shell/app.h"

namespace ivz::http {

CookieJarFactory persistent_cookie_jar_factory() {
  return [](App& app) -> Result<std::shared_ptr<CookieProvider>> {
    auto jar = std::make_shared<CookieJar>();
    IVZ_TRY(file, load_cookie_jar(app.data_directory(), *jar));
    auto saver = std::make_shared<CookieSaver>(jar, file, [&app](std::function<void()> task) {
      app.runtime().spawn_blocking(std::move(task));
    });
    app.on_exit([saver] { saver->save_and_wait(); });
    return std::shared_ptr<CookieProvider>(std::make_shared<SavingCookieProvider>(jar, saver));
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
