// The `updater` service inside a real application: its start-up hook and
// `plugin:updater|check` called through the command bridge.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "shell/app.h"
#include "shell/command_bridge.h"
#include "tests/support/https_server.h"
#include "tests/support/test_pki.h"
#include "update/update_handle.h"
#include "update/updater_service.h"

namespace ivz {
namespace {

// Builds an App whose only service is the updater, with empty asset and CSP tables. They are
// static, so a reference to them held by the context would stay valid after this function returns.
// The services are not started here: each test calls `start_services()` itself, because two of
// them expect that call to end the process.
std::unique_ptr<App> make_app(nlohmann::json updater_settings) {
  static const AssetTable no_assets{std::span<const PackedAsset>{}};
  static const CspHashes no_hashes{};
  AppContext context = build_app_context(no_assets, no_hashes);
  context.config.plugins = {{"updater", std::move(updater_settings)}};
  AppBuilder builder;
  builder.register_service("updater", std::make_unique<UpdaterService>());
  return builder.build(std::move(context));
}

// Sends one command through the bridge and blocks until the reply arrives. The callback writes to
// a promise on this stack frame, which the wait on its future keeps alive. The reply must come
// exactly once: without one the call hangs, and a second `set_value` would throw.
CommandResult call(App& app, const std::shared_ptr<WindowContext>& window,
                   const std::string& command, const nlohmann::json& args) {
  std::promise<IpcReply> reply;
  // An argument written as `{}` is JSON null, not an empty object, so the body is then the text
  // `null`.
  const std::string body = args.dump();
  app.bridge().handle(IpcCall{command, app.bridge_key(), app.origin(), "application/json",
                              Bytes(body.begin(), body.end())},
                      window, [&](IpcReply r) { reply.set_value(std::move(r)); });
  return reply.get_future().get().result;
}

TEST(UpdaterServiceDeathTest, AnInsecureEndpointStopsTheStartUp) {
  // The threadsafe style runs the test binary again for the dying child instead of continuing in a
  // forked copy, so `make_app` runs in the child too.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto app = make_app({{"endpoints", {"http://127.0.0.1:1/latest.json"}}, {"pubkey", "K"}});
  // The pattern is searched in what the dying process wrote to stderr, and the service name has to
  // come before the message.
  EXPECT_DEATH(
      app->start_services(),
      "updater.*The configured updater endpoint must use a secure protocol like `https`\\.");
}

TEST(UpdaterServiceDeathTest, AMissingPubkeyStopsTheStartUp) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The endpoint uses https here, so the missing key is the only reason left to stop.
  auto app = make_app({{"endpoints", {"https://127.0.0.1:1/latest.json"}}});
  EXPECT_DEATH(app->start_services(), "updater.*missing field `pubkey`");
}

TEST(UpdaterServiceTest, CheckAnswersNullOrUpdateInfoNamingALiveHandle) {
  testing::trust_test_ca();
  testing::HttpsServer server;
  server.routes().Get("/none",
                      [](const httplib::Request&, httplib::Response& res) { res.status = 204; });
  server.routes().Get("/latest.json", [](const httplib::Request&, httplib::Response& res) {
    // The release is listed under `linux-x86_64` alone and the call below names no target, so the
    // second round depends on the service looking up that key.
    res.set_content(R"({"version":"1.0.4","notes":"N","platforms":{)"
                    R"("linux-x86_64":{"url":"https://d.example/a","signature":"S"}}})",
                    "application/json");
  });
  server.start();

  // Endpoints are fixed in the settings, so each path gets its own app and window, and the
  // resource count starts from zero.
  for (const auto& [path, newer] : {std::pair{"/none", false}, std::pair{"/latest.json", true}}) {
    auto app = make_app({{"endpoints", {server.url(path)}}, {"pubkey", "K"}});
    app->start_services();
    auto window = app->add_window("main", "main", [] {});
    auto result = call(*app, window, "plugin:updater|check", {{"timeout", 5000}});
    ASSERT_TRUE(result.ok()) << result.error();
    const auto& json = std::get<nlohmann::ordered_json>(result.value());
    if (!newer) {
      EXPECT_TRUE(json.is_null());
      EXPECT_EQ(window->resources().size(), 0u);
      continue;
    }
    ASSERT_TRUE(json.is_object()) << json.dump();
    EXPECT_EQ(json["version"], "1.0.4");
    // `ordered_json` keeps insertion order, so this comparison checks the order of the keys as
    // well as their names.
    std::vector<std::string> keys;
    for (const auto& item : json.items()) keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"rid", "currentVersion", "version", "date", "body",
                                              "rawJson"}));
    // The application's own version must stay below 1.0.4, or this round finds no update; raise
    // the manifest version along with it.
    EXPECT_EQ(json["currentVersion"], app->context().version.to_string());
    auto handle = window->resources().get<UpdateHandle>(json["rid"].get<ResourceId>());
    ASSERT_TRUE(handle.ok()) << handle.error();
    EXPECT_EQ((*handle)->download_url, "https://d.example/a");
    EXPECT_EQ(server.requests().back().header("User-Agent"), kUpdaterUserAgent);
  }
}

TEST(UpdaterServiceTest, BadArgumentsAreRejectedWithOneText) {
  // The empty list is spelled `array()` because `{}` would become null.
  auto app = make_app({{"endpoints", nlohmann::json::array()}, {"pubkey", "K"}});
  app->start_services();
  auto window = app->add_window("main", "main", [] {});
  // With no endpoint configured, arguments that pass give the first row's message. The other rows
  // expect a different text, which shows that arguments are judged before the endpoint list. The
  // header lists use explicit `array()` calls because nested braces around a name and a value
  // would turn into an object.
  const std::pair<nlohmann::json, std::string> cases[] = {
      {nlohmann::json::object(), "Updater does not have any endpoints set."},
      {{{"timeout", "soon"}}, "timeout"},
      {{{"timeout", -1}}, "timeout"},
      {{{"headers", nlohmann::json::array({nlohmann::json::array({"X-A"})})}}, "headers"},
      {{{"headers", nlohmann::json::array({nlohmann::json::array({"X A", "v"})})}},
       "invalid HTTP header name"},
      {{{"proxy", 3}}, "proxy"},
      {{{"target", false}}, "target"},
  };
  for (const auto& [args, error] : cases) {
    auto result = call(*app, window, "plugin:updater|check", args);
    ASSERT_FALSE(result.ok()) << args.dump();
    EXPECT_NE(result.error().find(error), std::string::npos)
        << args.dump() << " -> " << result.error();
  }
}

TEST(UpdaterServiceTest, ChecksWaitingForTheNetworkHoldNoWorker) {
  // As many checks as there are workers, against an endpoint that holds its
  // answer: a worker held by each would leave none for the next command.
  testing::trust_test_ca();
  testing::HttpsServer server;
  std::atomic<bool> released = false;
  std::atomic<int> arrived = 0;
  server.routes().Get("/held.json", [&](const httplib::Request&, httplib::Response& res) {
    ++arrived;
    while (!released) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    res.status = 204;
  });
  // A held request occupies one server thread, so `arrived` can reach at most 8. The runtime's
  // worker count must not exceed this pool size.
  server.routes().new_task_queue = [] { return new httplib::ThreadPool(8); };
  server.start();
  auto app = make_app({{"endpoints", {server.url("/held.json")}}, {"pubkey", "K"}});
  app->start_services();
  auto window = app->add_window("main", "main", [] {});

  const std::size_t count = app->runtime().worker_count();
  std::vector<std::future<CommandResult>> checks;
  for (std::size_t i = 0; i < count; ++i) {
    // `call` blocks, so each check needs a thread of its own to be in flight together with the
    // others.
    checks.push_back(std::async(std::launch::async,
                                [&] { return call(*app, window, "plugin:updater|check", {}); }));
  }
  // If the arrival count below fails, the test returns early. `release` is declared after `checks`
  // and so is destroyed first, which frees the handlers before the futures from `std::async` block
  // on their tasks.
  struct Release {
    std::atomic<bool>& released;
    ~Release() { released = true; }
  } release{released};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (arrived < static_cast<int>(count) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(arrived, static_cast<int>(count));

  // This command goes through the same bridge and needs a free worker while all the checks are
  // still held.
  auto version =
      std::async(std::launch::async, [&] { return call(*app, window, "plugin:app|version", {}); });
  ASSERT_EQ(version.wait_for(std::chrono::seconds(30)), std::future_status::ready)
      << "a command waited behind checks that wait for the network";
  EXPECT_TRUE(version.get().ok());
  // A wait of zero seconds only polls. A timeout means the check was still open after the version
  // command had been answered.
  for (auto& check : checks) {
    EXPECT_EQ(check.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
  }
  released = true;
  for (auto& check : checks) {
    const auto answer = check.get();
    ASSERT_TRUE(answer.ok()) << answer.error();
    EXPECT_TRUE(std::get<nlohmann::ordered_json>(*answer).is_null());
  }
}

}  // namespace
}  // namespace ivz
