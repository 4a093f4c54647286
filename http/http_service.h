// The host service `http`: the HTTP bridge. Its start-up hook makes the
// cookie jar every request uses; its five commands carry out the page's
// requests (http/fetch_commands.h).
#pragma once

#include <functional>
#include <memory>

#include "base/result.h"
#include "http/cookie_provider.h"
#include "http/fetch_commands.h"
#include "shell/service.h"

namespace ivz::http {

// Makes the jar at start-up (the persistent jar loads its file here).
using CookieJarFactory = std::function<Result<std::shared_ptr<CookieProvider>>(App& app)>;

// A jar in memory, for a client that keeps no cookies across runs.
CookieJarFactory memory_cookie_jar_factory();

class HttpService : public Service {
 public:
  explicit HttpService(CookieJarFactory make_jar = memory_cookie_jar_factory(),
                       net::HttpClient* client = nullptr);  // null: the shared client

  Result<void> start(App& app, const nlohmann::json& settings) override;

  // The jar made by start(); null before.
  const std::shared_ptr<CookieProvider>& jar() const { return state_.jar; }

 private:
  CookieJarFactory make_jar_;
  BridgeState state_;
};

}  // namespace ivz::http
