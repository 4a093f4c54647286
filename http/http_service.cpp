#include "http/http_service.h"

#include "base/diagnostic.h"
#include "base/startup_trace.h"
#include "http/cookie_jar.h"
#include "http/cookie_jar_load.h"
#include "http/cookie_saver.h"
#include "http/saving_cookie_provider.h"
#include "platform/path_text.h"
#include "shell/app.h"

namespace ivz::http {

CookieJarFactory persistent_cookie_jar_factory() {
  return [](App& app, std::shared_ptr<Gate> loaded) -> Result<std::shared_ptr<CookieProvider>> {
    IVZ_TRY(opened, open_cookie_jar_file(app.data_directory()));
    auto jar = std::make_shared<CookieJar>();
    auto saver = std::make_shared<CookieSaver>(
        jar, opened.file,
        [&app](std::function<void()> task) { app.runtime().spawn_blocking(std::move(task)); });
    // Parsing a large file takes seconds; the first paint does not need it.
    app.runtime().spawn_blocking(
        [jar, saver, loaded, opened = std::make_shared<OpenedCookieFile>(std::move(opened))] {
          if (auto refused = load_cookie_file(*opened, *jar); !refused) {
            saver->leave_file_untouched();
            report_diagnostic("the cookie file " + platform::utf8_path(opened->file) +
                              " was not loaded (" + refused.error() +
                              "); it is left as it is, and cookies are kept in memory only");
          }
          trace_startup("cookie jar loaded");
          loaded->open();
        });
    // A save before the load has ended would write a partial jar over the file.
    app.on_exit([saver, loaded] {
      loaded->wait_open();
      saver->save_and_wait();
    });
    return std::shared_ptr<CookieProvider>(std::make_shared<SavingCookieProvider>(jar, saver));
  };
}

HttpService::HttpService(CookieJarFactory make_jar, net::HttpClient* client)
    : make_jar_(std::move(make_jar)) {
  state_.client = client;
  // What never waits runs where the call arrives. A send takes its request
  // there, in the order the page's calls came, so that a cancel after it is
  // never mistaken for a cancel before it; starting a hop may wait on the
  // desktop's proxy resolver, so the sending itself runs on a worker, and
  // before the jar has loaded it waits at the gate, holding no thread.
  constexpr auto kOnCaller = RunOn::caller;
  add_command(
      "fetch", [this](const CommandCall& call) { return fetch(state_, call); }, kOnCaller);
  add_async_command(
      "fetch_send",
      [this](CommandCall call) {
        auto claimed = claim_send(call);
        if (!claimed) return call.reply(claimed.failure());
        jar_loaded_->when_open([this, call, claimed = std::move(*claimed)] {
          call.app().runtime().spawn(
              [this, call, claimed] { fetch_send(state_, std::move(call), claimed); });
        });
      },
      kOnCaller);
  add_async_command(
      "fetch_read_body", [](CommandCall call) { fetch_read_body(std::move(call)); }, kOnCaller);
  add_command(
      "fetch_cancel", [](const CommandCall& call) { return fetch_cancel(call); }, kOnCaller);
  add_command(
      "fetch_cancel_body", [](const CommandCall& call) { return fetch_cancel_body(call); },
      kOnCaller);
}

Result<void> HttpService::start(App& app, const nlohmann::json&) {
  if (!state_.client) state_.client = &net::HttpClient::shared();
  auto jar = make_jar_(app, jar_loaded_);
  if (!jar) return make_error("the cookie jar could not be made: " + jar.error());
  state_.jar = std::move(*jar);
  return {};
}

}  // namespace ivz::http
