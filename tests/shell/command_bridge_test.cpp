/*
 * Drives the command bridge from call to reply, mostly through the shared call() helper. A call
 * first has to pass the grant check on command, window and origin, and the bridge key; then its
 * owner and handler are looked up, its body is read into arguments, and the handler runs on a
 * worker or on the calling thread. The fixture builds an app with a counting service and opens one
 * window. Its run counter lets tests show that a refused call stopped before the handler, not just
 * that it ended in an error.
 */
#include "shell/command_bridge.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <stdexcept>
#include <string>

#include "base/thread_name.h"
#include "shell/args.h"
#include "shell/command_call.h"
#include "shell/framed_args.h"
#include "shell_test_support.h"

namespace ivz {
namespace {

using testing::call;
using testing::CallOptions;
using testing::json_of;

// A stand-in for the update service: counts how often each command ran.
class CountingUpdater : public Service {
 public:
  explicit CountingUpdater(std::atomic<int>* runs) {
    // Echoes the parsed arguments and the allowed scopes, so a test can see what the bridge handed
    // to the handler.
    add_command("check", [runs](const CommandCall& call) -> CommandResult {
      ++*runs;
      return Reply(nlohmann::json{{"args", call.args()}, {"scopes", call.scopes().allow}});
    });
    add_command("download", [runs](const CommandCall& call) -> CommandResult {
      ++*runs;
      Bytes echoed;
      // Bytes come either as the whole body or as a slice beside the JSON. Both paths fill the
      // same buffer, so tests can expect the same answer from each.
      if (call.has_raw_body()) {
        echoed = call.raw_body();
      } else {
        // Bytes sent beside the JSON, named by the argument `data`.
        IVZ_TRY(taken, call.take_bytes(call.args().value("data", nlohmann::json())));
        // An empty result without an error means that `data` was no placeholder at all; a
        // placeholder for a slice the call lacks has already returned its own error above.
        if (!taken) return make_error("expected bytes");
        echoed = taken->to_vector();
      }
      // The extra byte tells the handler's output from a mere echo of the input.
      echoed.push_back(0xff);
      return Reply(std::move(echoed));
    });
    add_command("install", [](const CommandCall&) -> CommandResult {
      throw std::runtime_error("installer exploded");
    });
    // The call is taken by value, so it ends with the handler and no reply has been made from it.
    // The bridge must still answer, or the page would wait forever.
    add_async_command("download_and_install", [](CommandCall) {
      // Forgets to answer.
    });
  }
};

class CommandBridgeTest : public ::testing::Test {
 protected:
  // Services are registered on the builder before it is moved into the app, and the window is
  // opened on the finished app.
  CommandBridgeTest() {
    AppBuilder builder;
    builder.register_service("updater", std::make_unique<CountingUpdater>(&runs_));
    app_ = testing::make_app(std::move(builder));
    window_ = testing::open_main_window(*app_);
  }

  // Declared before app_ because the service inside the app holds a pointer to it: members are
  // destroyed in reverse order, so the counter outlives the app.
  std::atomic<int> runs_{0};
  std::unique_ptr<App> app_;
  std::shared_ptr<WindowContext> window_;
};

TEST_F(CommandBridgeTest, AnswersTheShellsOwnCommands) {
  EXPECT_EQ(json_of(call(*app_, window_, "plugin:app|version")), IVZ_PRODUCT_VERSION);
  EXPECT_EQ(json_of(call(*app_, window_, "plugin:app|name")), "DOD Ivoreze");
  EXPECT_EQ(json_of(call(*app_, window_, "plugin:app|identifier")), "be.varnholt.erp.preprod");
  // Null is a successful reply here, not an error.
  EXPECT_TRUE(json_of(call(*app_, window_, "plugin:app|bundle_type")).is_null());
  EXPECT_EQ(json_of(call(*app_, window_, "plugin:window|get_all_windows")),
            nlohmann::json::array({"main"}));
}

TEST_F(CommandBridgeTest, WindowQueriesReadThePublishedState) {
  // Window queries answer from the last published state, so it has to be published before the
  // calls. The two heights differ, 1600 and 1660, so mixing up inner and outer size would show.
  // The size comes back undivided although the scale factor is 2. `maximized` is left at its
  // default, which the false case relies on.
  WindowState state;
  state.title = "ERP Varnholt \u2014 Pr\u00e9prod";
  state.inner_size = {2560, 1600};
  state.outer_size = {2560, 1660};
  state.scale_factor = 2;
  state.focused = state.visible = state.resizable = true;
  window_->publish(state);
  const struct {
    const char* command;
    nlohmann::json expected;
  } cases[] = {
      {"plugin:window|title", "ERP Varnholt \u2014 Pr\u00e9prod"},
      {"plugin:window|inner_size", {{"width", 2560}, {"height", 1600}}},
      {"plugin:window|outer_size", {{"width", 2560}, {"height", 1660}}},
      {"plugin:window|scale_factor", 2.0},
      {"plugin:window|is_maximized", false},
      {"plugin:window|is_focused", true},
      {"plugin:window|is_visible", true},
      {"plugin:window|is_resizable", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(json_of(call(*app_, window_, c.command)), c.expected) << c.command;
  }
}

TEST_F(CommandBridgeTest, RefusedCallsNeverReachAHandler) {
  auto other_window = app_->add_window("settings", "settings", [] {});
  // Each case spoils one part of a call that is otherwise right, so the refusal can be traced to
  // that part. Origin and window faults share the ACL text, while key faults have a text of their
  // own.
  const struct {
    const char* what;
    std::shared_ptr<WindowContext> window;
    CallOptions options;
    std::string expected;
  } cases[] = {
      {"a foreign origin",
       window_,
       {.origin = "https://evil.example"},
       "Command plugin:updater|check not allowed by ACL"},
      {"no origin", window_, {.origin = ""}, "Command plugin:updater|check not allowed by ACL"},
      {"a web view the shell does not own",
       nullptr,
       {},
       "Command plugin:updater|check not allowed by ACL"},
      {"a window with another label",
       other_window,
       {},
       "Command plugin:updater|check not allowed by ACL"},
      {"no key",
       window_,
       {.key = ""},
       "Command plugin:updater|check refused: missing or invalid bridge key"},
      {"a wrong key of the right length",
       window_,
       {.key = std::string(64, '0')},
       "Command plugin:updater|check refused: missing or invalid bridge key"},
      {"a prefix of the key",
       window_,
       {.key = app_->bridge_key().substr(0, 63)},
       "Command plugin:updater|check refused: missing or invalid bridge key"},
  };
  for (const auto& c : cases) {
    const auto reply = call(*app_, c.window, "plugin:updater|check", c.options);
    ASSERT_FALSE(reply.result.ok()) << c.what;
    EXPECT_EQ(reply.result.error(), c.expected) << c.what;
  }
  // An error alone would not prove that the handler was skipped; the untouched counter does.
  EXPECT_EQ(runs_, 0);
  // The same call with everything right runs.
  EXPECT_TRUE(call(*app_, window_, "plugin:updater|check").result.ok());
  EXPECT_EQ(runs_, 1);
}

TEST_F(CommandBridgeTest, TheGrantTableNotAMissingHandlerRefusesSetTitle) {
  // Without this check the refusal could simply mean that no handler exists. The command is
  // registered, so only the missing grant can stop it.
  ASSERT_NE(app_->find_owner("window")->find_command("set_title"), nullptr);
  window_->publish(WindowState{.title = "before"});
  std::string set_to;
  // Records any title that gets through; the string staying empty shows that the setter was never
  // reached.
  window_->set_title_setter([&](std::string title) { set_to = std::move(title); });
  const auto reply = call(*app_, window_, "plugin:window|set_title", {.body = R"({"value":"x"})"});
  ASSERT_FALSE(reply.result.ok());
  EXPECT_EQ(reply.result.error(), "Command plugin:window|set_title not allowed by ACL");
  EXPECT_TRUE(set_to.empty());
}

TEST_F(CommandBridgeTest, UnknownOwnersAndCommandsGetClearTexts) {
  // The grant is checked before the owner is looked up. An ungranted command of an unknown plugin
  // therefore gets the ACL text, and "not found" appears only for granted names. The empty command
  // leaves two spaces in its message.
  const struct {
    const char* command;
    const char* expected;
  } cases[] = {
      // Not granted at all.
      {"plugin:nope|anything", "Command plugin:nope|anything not allowed by ACL"},
      {"plugin:app|nope", "Command plugin:app|nope not allowed by ACL"},
      {"not-a-command", "Command not-a-command not allowed by ACL"},
      {"", "Command  not allowed by ACL"},
      // Granted, but nothing registered answers it.
      {"plugin:http|fetch", "Command plugin:http|fetch not found: no plugin named http"},
      {"plugin:menu|new", "Command plugin:menu|new not found: no plugin named menu"},
      {"plugin:app|register_listener", "Command plugin:app|register_listener not found"},
  };
  for (const auto& c : cases) {
    const auto reply = call(*app_, window_, c.command);
    ASSERT_FALSE(reply.result.ok()) << c.command;
    EXPECT_EQ(reply.result.error(), c.expected) << c.command;
  }
}

TEST_F(CommandBridgeTest, PassesArgumentsScopesAndRawBytes) {
  const auto reply = call(*app_, window_, "plugin:updater|check", {.body = R"({"timeout":5000})"});
  EXPECT_EQ(json_of(reply)["args"], (nlohmann::json{{"timeout", 5000}}));
  EXPECT_EQ(json_of(reply)["scopes"], nlohmann::json::array());

  // An empty body is read as an object without members, not as malformed JSON.
  const auto empty_body = call(*app_, window_, "plugin:updater|check", {.body = ""});
  EXPECT_EQ(json_of(empty_body)["args"], nlohmann::json::object());

  // The explicit length 2 is needed because the data starts with a zero byte, at which a plain C
  // string would end.
  const auto bytes =
      call(*app_, window_, "plugin:updater|download",
           {.body = std::string("\x00\x01", 2), .content_type = "application/octet-stream"});
  EXPECT_EQ(std::get<Bytes>(bytes.result.value()), (Bytes{0x00, 0x01, 0xff}));

  // Bytes beside the JSON reach the handler as bytes; a placeholder in plain
  // JSON reaches none.
  const std::string frame = "[2]\n{\"data\":{\"__ivz_bytes__\":0}}\n" + std::string("\x00\x01", 2);
  // The frame's first line lists the slice lengths, here one slice of 2 bytes. The second line
  // holds the arguments, whose placeholder names slice 0, and the bytes follow directly after it.
  const auto framed = call(*app_, window_, "plugin:updater|download",
                           {.body = frame, .content_type = std::string(kArgsWithBytesType)});
  ASSERT_TRUE(framed.result.ok()) << framed.result.error();
  EXPECT_EQ(std::get<Bytes>(framed.result.value()), (Bytes{0x00, 0x01, 0xff}));
  // The same placeholder sent as plain JSON has no slice behind it, so take_bytes() fails and the
  // handler returns that error.
  const auto forged =
      call(*app_, window_, "plugin:updater|download", {.body = R"({"data":{"__ivz_bytes__":0}})"});
  ASSERT_FALSE(forged.result.ok());
  EXPECT_EQ(forged.result.error(), "names byte slice 0, which the call did not carry");
}

// The access check sees the command, window and origin, whatever the body
// carries: a refused command's bytes reach nothing.
TEST_F(CommandBridgeTest, BytesBesideTheJsonPassTheSameChecks) {
  // The frame is well formed, with one slice of one byte, so a refusal below cannot be blamed on
  // the body.
  const std::string frame = "[1]\n{\"data\":{\"__ivz_bytes__\":0}}\nx";
  const struct {
    const char* command;
    CallOptions options;
    const char* expected;
  } cases[] = {
      {"plugin:window|set_title",
       {.body = frame, .content_type = std::string(kArgsWithBytesType)},
       "Command plugin:window|set_title not allowed by ACL"},
      {"plugin:updater|download",
       {.body = frame,
        .content_type = std::string(kArgsWithBytesType),
        .origin = "https://evil.test"},
       "Command plugin:updater|download not allowed by ACL"},
      {"plugin:updater|download",
       {.body = frame,
        .content_type = std::string(kArgsWithBytesType),
        .key = std::string(64, '0')},
       "Command plugin:updater|download refused: missing or invalid bridge key"},
  };
  for (const auto& c : cases) {
    const auto reply = call(*app_, window_, c.command, c.options);
    ASSERT_FALSE(reply.result.ok()) << c.command;
    EXPECT_EQ(reply.result.error(), c.expected) << c.command;
  }
  EXPECT_EQ(runs_, 0);
}

TEST_F(CommandBridgeTest, ABodyPastTheLimitIsRefusedRawOrJson) {
  // The transport hands over at most the limit and one byte more: that one
  // byte tells a body that is too large.
  for (const std::string& content_type :
       {std::string("application/octet-stream"), std::string("application/json"),
        std::string(kArgsWithBytesType)}) {
    std::promise<IpcReply> reply;
    // One byte over the limit of 268435456, which is 256 * 1024 * 1024. The call goes straight to
    // the bridge, since this test builds the IpcCall itself.
    IpcCall ipc{"plugin:updater|download", app_->bridge_key(), "app://localhost", content_type,
                Bytes(kMaxArgumentBytes + 1, ' ')};
    app_->bridge().handle(std::move(ipc), window_,
                          [&](IpcReply r) { reply.set_value(std::move(r)); });
    // The reply may come from another thread, so get() waits for it. This also keeps the promise
    // alive until the callback, which holds it by reference, has set the value.
    const auto answered = reply.get_future().get();
    ASSERT_FALSE(answered.result.ok()) << content_type;
    // Plain JSON is refused as a document and the other two types as a body, so the wording
    // depends on the content type.
    EXPECT_EQ(
        answered.result.error(),
        content_type == "application/json"
            ? "invalid args for command `download`: the document is larger than 268435456 bytes"
            : "invalid args for command `download`: the body is larger than 268435456 bytes");
  }
  EXPECT_EQ(runs_, 0);
}

TEST_F(CommandBridgeTest, MalformedArgumentsAreRejectedWithTheReadersMessage) {
  // The brackets are balanced, so depth is the only fault. A reader that recursed once per level
  // without a limit could exhaust the stack on a million of them.
  const std::string deep =
      R"({"headers":)" + std::string(1000000, '[') + std::string(1000000, ']') + "}";
  // The 20 << 20 open brackets, about 21 million, are never closed, yet the depth error is
  // expected: the reader must stop at the limit rather than read to the end. The `rid` cases fail
  // in turn on presence, type and range. The value 7 reads well and fails only in the resource
  // lookup, so its text lacks the "invalid args" prefix.
  const struct {
    const char* command;
    std::string body;
    const char* expected;
  } cases[] = {
      {"plugin:updater|check", "{not json", "invalid args for command `check`: not a JSON value"},
      {"plugin:updater|check", deep,
       "invalid args for command `check`: the document nests deeper than 256 levels"},
      {"plugin:updater|check", std::string(20 << 20, '['),
       "invalid args for command `check`: the document nests deeper than 256 levels"},
      {"plugin:resources|close", "{}",
       "invalid args `rid` for command `close`: missing required key rid"},
      {"plugin:resources|close", R"({"rid":"1"})",
       "invalid args `rid` for command `close`: expected an integer, found string"},
      {"plugin:resources|close", R"({"rid":-1})",
       "invalid args `rid` for command `close`: integer -1 out of range"},
      {"plugin:resources|close", R"({"rid":7})", "resource id 7 is invalid"},
  };
  for (const auto& c : cases) {
    const auto reply = call(*app_, window_, c.command, {.body = c.body});
    // Only the first 40 characters are printed, as some bodies run to megabytes.
    ASSERT_FALSE(reply.result.ok()) << c.body.substr(0, 40);
    EXPECT_EQ(reply.result.error(), c.expected) << c.body.substr(0, 40);
  }
  EXPECT_EQ(runs_, 0);
}

TEST_F(CommandBridgeTest, AHandlerThatThrowsOrForgetsToAnswerStillAnswers) {
  const auto thrown = call(*app_, window_, "plugin:updater|install");
  ASSERT_FALSE(thrown.result.ok());
  // The text of the exception becomes the error of the reply.
  EXPECT_EQ(thrown.result.error(), "installer exploded");
  const auto forgotten = call(*app_, window_, "plugin:updater|download_and_install");
  ASSERT_FALSE(forgotten.result.ok());
  EXPECT_EQ(forgotten.result.error(),
            "Command plugin:updater|download_and_install ended without a reply");
}

TEST_F(CommandBridgeTest,
       HandlersRunOnWorkersAndQuickOnesWhereTheCallArrivesUnlessTheirArgsAreLarge) {
  // Both commands answer with the name of the thread they ran on. Only `download` is registered to
  // run on the caller.
  struct ThreadProbe : Service {
    ThreadProbe() {
      const auto thread_name = [](const CommandCall&) -> CommandResult {
        return Reply(nlohmann::json(current_thread_name()));
      };
      add_command("check", thread_name);
      add_command("download", thread_name, RunOn::caller);
    }
  };
  // A separate app is needed because the fixture's app already has its own service under
  // "updater".
  AppBuilder builder;
  builder.register_service("updater", std::make_unique<ThreadProbe>());
  auto app = testing::make_app(std::move(builder));
  auto window = testing::open_main_window(*app);
  const std::string own_name = current_thread_name();
  // Gives the calling thread a name no worker has, so the answers can be told apart. The old name
  // is saved first and put back at the end, since later tests may run on this same thread.
  set_current_thread_name("the-caller");
  // The padding alone is 64 KiB, and the JSON around it brings the body to 65546 bytes. At that
  // size even a command marked for the caller is expected on a worker.
  const std::string large = R"({"pad":")" + std::string(64 * 1024, 'x') + R"("})";
  const struct {
    const char* command;
    std::string body;
    bool on_caller;
  } cases[] = {
      {"plugin:updater|check", "{}", false},
      {"plugin:updater|download", "{}", true},
      {"plugin:updater|download", large, false},
  };
  for (const auto& c : cases) {
    CallOptions options;
    options.body = c.body;
    const auto thread = json_of(call(*app, window, c.command, options)).get<std::string>();
    EXPECT_EQ(thread == "the-caller", c.on_caller) << c.command << " ran on " << thread;
    if (!c.on_caller) {
      EXPECT_TRUE(thread.starts_with("worker-")) << thread;
    }
  }
  set_current_thread_name(own_name);
}

TEST_F(CommandBridgeTest, ResourcesCloseClosesOneResourceIdOfTheCallingWindow) {
  struct Held : Resource {};
  // Two resources are held so the test can show that closing one id leaves the other open.
  const auto first = window_->resources().add(std::make_shared<Held>());
  const auto second = window_->resources().add(std::make_shared<Held>());
  const auto reply = call(*app_, window_, "plugin:resources|close",
                          {.body = nlohmann::json{{"rid", first}}.dump()});
  ASSERT_TRUE(reply.result.ok());
  EXPECT_TRUE(json_of(reply).is_null());
  EXPECT_FALSE(window_->resources().get<Held>(first).ok());
  EXPECT_TRUE(window_->resources().get<Held>(second).ok());
  // Closing again is the invalid-resource-id error.
  const auto again = call(*app_, window_, "plugin:resources|close",
                          {.body = nlohmann::json{{"rid", first}}.dump()});
  EXPECT_EQ(again.result.error(), "resource id " + std::to_string(first) + " is invalid");
}

}  // namespace
}  // namespace ivz
