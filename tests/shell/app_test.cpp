/*
 * Follows an application from its builder to its exit. Services registered on an AppBuilder pass
 * into the App that testing::make_app builds, and run only when start_services is called. Services
 * and exit hooks leave their traces in journals, flags and counters owned by each test, which then
 * compares order and number. Between these, the tests check the key drawn for each application,
 * the compiled-in context with its icons and grants, and the closing of a window's resources when
 * the window is removed.
 */
#include "shell/app.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <future>
#include <span>
#include <thread>
#include <utility>
#include <vector>

#include "shell_test_support.h"

namespace ivz {
namespace {

using ::testing::ElementsAre;

// Width and height from a PNG's header chunk, or {0, 0} when it is no PNG.
std::pair<std::uint32_t, std::uint32_t> png_dimensions(std::span<const std::uint8_t> png) {
  // The eight signature bytes, then the first chunk's length, 13, and its type. Width follows at
  // byte 16 and height at byte 20, four bytes each, which is why fewer than 24 bytes are refused.
  static constexpr std::uint8_t kSignatureAndHeader[] = {
      0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
  if (png.size() < 24 ||
      !std::equal(std::begin(kSignatureAndHeader), std::end(kSignatureAndHeader), png.begin())) {
    return {0, 0};
  }
  const auto big_endian = [&](std::size_t at) {
    // Each byte is widened before the shift, since a byte promoted to int could overflow when
    // moved up by 24. The bytes 0, 0, 1, 0 give 256.
    return std::uint32_t{png[at]} << 24 | std::uint32_t{png[at + 1]} << 16 |
           std::uint32_t{png[at + 2]} << 8 | std::uint32_t{png[at + 3]};
  };
  return {big_endian(16), big_endian(20)};
}

// Records its start-up in a shared journal.
class RecordingService : public Service {
 public:
  // The journal is borrowed and must still exist when the service starts. The default outcome is
  // success; passing an error makes start fail.
  RecordingService(std::string tag, std::vector<std::string>* journal, Result<void> outcome = {})
      : tag_(std::move(tag)), journal_(journal), outcome_(std::move(outcome)) {}

  // Null settings leave the tag alone, as in "http-2"; otherwise the JSON follows a colon. The
  // entry is written before the outcome is returned, so a failing start is recorded too.
  Result<void> start(App&, const nlohmann::json& settings) override {
    journal_->push_back(tag_ + (settings.is_null() ? "" : ":" + settings.dump()));
    return outcome_;
  }

 private:
  std::string tag_;
  std::vector<std::string>* journal_;
  Result<void> outcome_;
};

TEST(AppBuilder, KeepsRegistrationOrderAndMovesAReRegisteredNameToTheEnd) {
  std::vector<std::string> journal;
  AppBuilder builder;
  builder.register_service("http", std::make_unique<RecordingService>("http-1", &journal))
      .register_service("updater", std::make_unique<RecordingService>("updater", &journal))
      .register_service("http", std::make_unique<RecordingService>("http-2", &journal));
  EXPECT_THAT(builder.service_names(), ElementsAre("updater", "http"));

  auto app = testing::make_app(std::move(builder));
  EXPECT_THAT(app->service_names(), ElementsAre("updater", "http"));
  app->start_services();
  // The replaced entry never starts; each service gets its own settings entry.
  ASSERT_EQ(journal.size(), 2u);
  // Only the beginning is compared, so the test does not depend on the rest of the settings.
  EXPECT_TRUE(journal[0].starts_with("updater:{\"endpoints\":"));
  EXPECT_EQ(journal[1], "http-2");
}

TEST(AppBuilder, StartsWithNoServices) {
  auto app = testing::make_app();
  EXPECT_TRUE(app->service_names().empty());
  app->start_services();
  // "app" has an owner even with no services registered, while the unregistered "http" gives null.
  EXPECT_NE(app->find_owner("app"), nullptr);
  EXPECT_EQ(app->find_owner("http"), nullptr);
}

TEST(AppBuilderDeathTest, AFailingStartUpHookIsFatal) {
  std::vector<std::string> journal;
  AppBuilder builder;
  builder.register_service("updater", std::make_unique<RecordingService>(
                                          "updater", &journal, make_error("bad settings")));
  auto app = testing::make_app(std::move(builder));
  // The statement runs in a child process, whose error output must match this pattern; the test's
  // own process survives, and its journal stays empty.
  EXPECT_DEATH(app->start_services(),
               "fatal: \\[thread [^]]+\\] .*app.cpp:[0-9]+: service updater failed to start: bad "
               "settings");
}

TEST(AppBuilder, DrawsAFreshKeyPerApplication) {
  auto first = testing::make_app();
  auto second = testing::make_app();
  // 64 lower-case hex digits, which is 32 bytes. The next check finds no character outside that
  // set.
  EXPECT_EQ(first->bridge_key().size(), 64u);
  EXPECT_EQ(first->bridge_key().find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(first->bridge_key(), second->bridge_key());
}

TEST(AppContext, BuildsOnItsOwnThreadWithTheCompiledInParts) {
  // Static, so that the table outlives the context, which keeps its address rather than a copy, as
  // checked below.
  static const AssetTable no_assets{std::span<const PackedAsset>{}};
  static const CspHashes no_hashes{};
  const auto context = build_app_context_on_deep_stack(no_assets, no_hashes);
  EXPECT_EQ(context.version.to_string(), IVZ_PRODUCT_VERSION);
  EXPECT_EQ(context.package.product_name, "DOD Ivoreze");
  std::vector<int> icon_sizes;
  for (const IconImage& image : context.default_icon) {
    icon_sizes.push_back(image.size);
    const auto side = static_cast<std::uint32_t>(image.size);
    // Each picture's real dimensions must equal the size it is listed under. Data that is no PNG
    // gives {0, 0} and fails here.
    EXPECT_EQ(png_dimensions(image.png), std::make_pair(side, side)) << image.size;
  }
  EXPECT_THAT(icon_sizes, ElementsAre(32, 48, 64, 128));
  EXPECT_EQ(context.assets, &no_assets);
  EXPECT_NE(context.grants.grants_for("plugin:app|version"), nullptr);
  EXPECT_EQ(context.grants.grants_for("plugin:window|set_title"), nullptr);
}

TEST(Windows, ResourceIdsDieWithTheirWindow) {
  auto app = testing::make_app();
  auto window = testing::open_main_window(*app);
  // The flag belongs to the test, so it can still be read after the resource is gone.
  struct Probe : Resource {
    explicit Probe(bool* closed) : closed(closed) {}
    void close() override { *closed = true; }
    bool* closed;
  };
  bool closed = false;
  window->resources().add(std::make_shared<Probe>(&closed));
  EXPECT_THAT(app->window_labels(), ElementsAre("main"));
  app->remove_window("main");
  EXPECT_TRUE(closed);
  // The test's own handle keeps the window usable after its removal from the application, so the
  // emptied resource table can be seen.
  EXPECT_EQ(window->resources().size(), 0u);
  EXPECT_TRUE(app->window_labels().empty());
}

TEST(ExitHooks, RunOnceInOrderAndMayWaitForBlockingWork) {
  auto app = testing::make_app();
  std::vector<std::string> journal;
  app->on_exit([&] {
    // Like the cookie jar: hand the write to the blocking pool, then wait.
    std::promise<void> written;
    // The hook blocks this thread until the pool has done the write, so the pool must still be
    // running while hooks run. Setting the promise after the push also makes the journal safe to
    // read here.
    app->runtime().spawn_blocking([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      journal.push_back("saved");
      written.set_value();
    });
    written.get_future().wait();
  });
  app->on_exit([&] { journal.push_back("second"); });
  app->run_exit_hooks();
  EXPECT_THAT(journal, ElementsAre("saved", "second"));
  // A second run must add nothing to the journal.
  app->run_exit_hooks();
  EXPECT_THAT(journal, ElementsAre("saved", "second"));
}

TEST(ExitHooks, CleanupBeforeExitRunsThemFromAWorkerAndOnlyOnce) {
  auto app = testing::make_app();
  int runs = 0;
  app->on_exit([&] { ++runs; });
  std::promise<void> done;
  // The hooks run on a runtime worker here, not on the thread that owns the application. Waiting
  // on the future makes the worker's count visible before the second run, which must leave it at
  // 1.
  app->runtime().spawn([&] {
    app->cleanup_before_exit();
    done.set_value();
  });
  done.get_future().wait();
  app->run_exit_hooks();
  EXPECT_EQ(runs, 1);
}

}  // namespace
}  // namespace ivz
