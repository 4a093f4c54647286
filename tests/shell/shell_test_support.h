// Builds real applications and calls through the real command bridge, without
// a display.
#pragma once

#include <future>
#include <memory>
#include <string>

#include "shell/app.h"
#include "shell/command_bridge.h"

namespace ivz::testing {

// The statics are built once and last until the program ends, so they outlive the contexts made
// from them.
inline AppContext empty_page_context() {
  static const AssetTable no_assets{std::span<const PackedAsset>{}};
  static const CspHashes no_hashes{};
  return build_app_context(no_assets, no_hashes);
}

inline std::unique_ptr<App> make_app(AppBuilder builder = AppBuilder()) {
  return builder.build(empty_page_context());
}

inline std::shared_ptr<WindowContext> open_main_window(App& app) {
  return app.add_window("main", "main", [] {});
}

struct CallOptions {
  std::string body = "{}";
  std::string content_type = "application/json";
  std::string origin = "app://localhost";
  std::optional<std::string> key{};  // the app's own key when absent
};

// Waits until the bridge answers, on whichever thread that happens. The callback refers to the
// local promise, which stays valid because this function does not return before the reply is set.
inline IpcReply call(App& app, std::shared_ptr<WindowContext> window, const std::string& command,
                     CallOptions options = {}) {
  std::promise<IpcReply> reply;
  // Only an absent key is replaced by the app's own, so a test can send a wrong one.
  IpcCall ipc{command, options.key.value_or(app.bridge_key()), options.origin, options.content_type,
              Bytes(options.body.begin(), options.body.end())};
  app.bridge().handle(std::move(ipc), std::move(window),
                      [&](IpcReply r) { reply.set_value(std::move(r)); });
  return reply.get_future().get();
}

// For JSON replies only: std::get throws std::bad_variant_access when the reply holds bytes.
inline nlohmann::json json_of(const IpcReply& reply) {
  return std::get<nlohmann::json>(reply.result.value());
}

}  // namespace ivz::testing
