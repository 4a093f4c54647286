// The host service `http`: the HTTP bridge. Its start-up hook makes the
// cookie jar every request uses; its five commands carry out the page's
// requests (http/fetch_commands.h).
#pragma once

#include <functional>
#include <memory>

#include "base/gate.h"
#include "base/result.h"
#include "http/cookie_provider.h"
#include "http/fetch_commands.h"
#include "shell/service.h"

namespace ivz::http {

// Makes the jar at start-up. The factory opens `loaded` once the jar holds
// its cookies, then or later: until it does, no request goes out, so none
// misses a cookie or stores one that the load would then overwrite.
using CookieJarFactory =
    std::function<Result<std::shared_ptr<CookieProvider>>(App& app, std::shared_ptr<Gate> loaded)>;

// The client's jar: `.cookies` in the data directory (made, with its parents,
// when missing) is opened at start-up and parsed on the blocking pool while
// the page loads; saved on the blocking pool after every response that
// changed it, and once more at exit, which waits for the load, then the save.
CookieJarFactory persistent_cookie_jar_factory();

class HttpService : public Service {
 public:
  explicit HttpService(CookieJarFactory make_jar = persistent_cookie_jar_factory(),
                       net::HttpClient* client = nullptr);  // null: the shared client

  Result<void> start(App& app, const nlohmann::json& settings) override;

  // The jar made by start(); null before.
  const std::shared_ptr<CookieProvider>& jar() const { return state_.jar; }

 private:
  CookieJarFactory make_jar_;
  std::shared_ptr<Gate> jar_loaded_ = std::make_shared<Gate>();
  BridgeState state_;
};

}  // namespace ivz::http
