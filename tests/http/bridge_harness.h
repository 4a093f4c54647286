// A real application with the `http` service, its grant table scoped to one
// API base, and helpers that call the five commands through the command
// bridge as the page does.
#pragma once

#include <chrono>
#include <future>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "http/cookie_jar.h"
#include "http/http_service.h"
#include "shell/app.h"
#include "shell/command_bridge.h"
#include "shell/framed_args.h"
#include "tests/support/suite_ca.h"

namespace ivz::testing {

inline AppContext bridge_context(const std::string& api_base) {
  static const AssetTable no_assets{std::span<const PackedAsset>{}};
  static const CspHashes no_hashes{};
  AppContext context = build_app_context(no_assets, no_hashes);
  context.grants = build_grant_table(api_base);
  return context;
}

class Bridge {
 public:
  // `api_base` is the origin the scope allows ("https://127.0.0.1:<port>").
  // The jar is an in-memory one, loaded at once, unless `make_jar` is given.
  explicit Bridge(const std::string& api_base, http::CookieJarFactory make_jar = {})
      : jar_(std::make_shared<http::CookieJar>()) {
    trust_suite_ca();
    if (!make_jar) {
      make_jar =
          [jar = jar_](
              App&, std::shared_ptr<Gate> loaded) -> Result<std::shared_ptr<http::CookieProvider>> {
        loaded->open();
        return std::shared_ptr<http::CookieProvider>(jar);
      };
    }
    AppBuilder builder;
    builder.register_service("http", std::make_unique<http::HttpService>(std::move(make_jar)));
    app_ = builder.build(bridge_context(api_base));
    app_->start_services();
    window_ = app_->add_window("main", "main", [] {});
  }

  App& app() { return *app_; }
  WindowContext& window() { return *window_; }
  http::CookieJar& jar() { return *jar_; }
  std::size_t resource_count() const { return window_->resources().size(); }

  // Starts a command of the `http` service; the future holds its result.
  std::future<CommandResult> start(const std::string& command, const nlohmann::json& args) {
    return start_key("plugin:http|" + command, args);
  }
  // Starts any command by its whole key ("plugin:resources|close").
  std::future<CommandResult> start_key(const std::string& key, const nlohmann::json& args) {
    const std::string body = args.dump();
    return start_body(key, "application/json", Bytes(body.begin(), body.end()));
  }
  std::future<CommandResult> start_body(const std::string& key, std::string content_type,
                                        Bytes body) {
    auto promise = std::make_shared<std::promise<CommandResult>>();
    auto future = promise->get_future();
    app_->bridge().handle(
        IpcCall{key, app_->bridge_key(), app_->origin(), std::move(content_type), std::move(body)},
        window_, [promise](IpcReply reply) { promise->set_value(std::move(reply.result)); });
    return future;
  }
  CommandResult call(const std::string& command, const nlohmann::json& args) {
    return start(command, args).get();
  }

  // `plugin:http|fetch` with `data` sent as the page's transport sends bytes:
  // raw, after the JSON that names them by a placeholder.
  Result<ResourceId> fetch_with_bytes(nlohmann::json client_config, const Bytes& data) {
    client_config["data"] = {{"__ivz_bytes__", 0}};
    const std::string head = "[" + std::to_string(data.size()) + "]\n" +
                             nlohmann::json{{"clientConfig", client_config}}.dump() + "\n";
    Bytes body(head.begin(), head.end());
    body.insert(body.end(), data.begin(), data.end());
    IVZ_TRY(
        result,
        start_body("plugin:http|fetch", std::string(kArgsWithBytesType), std::move(body)).get());
    return std::get<nlohmann::json>(result).get<ResourceId>();
  }

  // `plugin:http|fetch`: the request resource id, or the error text.
  Result<ResourceId> fetch(const nlohmann::json& client_config) {
    IVZ_TRY(result, call("fetch", {{"clientConfig", client_config}}));
    return std::get<nlohmann::json>(result).get<ResourceId>();
  }
  Result<nlohmann::ordered_json> send(ResourceId rid) {
    IVZ_TRY(result, call("fetch_send", {{"rid", rid}}));
    return std::get<nlohmann::ordered_json>(result);
  }
  Result<Bytes> read(ResourceId rid) {
    IVZ_TRY(result, call("fetch_read_body", {{"rid", rid}}));
    return std::get<Bytes>(result);
  }
  // Reads to the end marker; the body's bytes.
  Result<std::string> read_all(ResourceId rid) {
    std::string body;
    for (;;) {
      IVZ_TRY(chunk, read(rid));
      if (chunk.empty()) return make_error("an empty reply");
      if (chunk.back() == 1 && chunk.size() == 1) return body;
      if (chunk.back() != 0) return make_error("a reply without its marker");
      body.append(chunk.begin(), chunk.end() - 1);
    }
  }
  // fetch, then fetch_send: the FetchResponse.
  Result<nlohmann::ordered_json> request(const nlohmann::json& client_config) {
    IVZ_TRY(rid, fetch(client_config));
    return send(rid);
  }
  // The whole exchange: the response and its body.
  struct Exchange {
    nlohmann::ordered_json response;
    std::string body;
  };
  Result<Exchange> exchange(const nlohmann::json& client_config) {
    IVZ_TRY(response, request(client_config));
    IVZ_TRY(body, read_all(response["rid"].get<ResourceId>()));
    return Exchange{std::move(response), std::move(body)};
  }

 private:
  std::shared_ptr<http::CookieJar> jar_;
  std::unique_ptr<App> app_;
  std::shared_ptr<WindowContext> window_;
};

// A GET of `url` with no headers, as the page's client would start it.
inline nlohmann::json get_config(const std::string& url) {
  return {{"method", "GET"}, {"url", url}, {"headers", nlohmann::json::array()}};
}

// Polls `condition` until it holds (a server reached a point) or 20 s pass.
template <class Condition>
bool eventually(Condition condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace ivz::testing
