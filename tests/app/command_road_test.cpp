// The road of a command, held whole: the services the program registers, the
// shell's own groups and the permission table the program compiles in must
// name the same commands. Adding a command touches a handler, its service's
// registration, a permission set and the page's wrapper; a step left out
// fails here instead of on a user's click.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "app/host_services.h"
#include "shell/command_bridge.h"
#include "shell/command_call.h"
#include "tests/shell/shell_test_support.h"

namespace ivz {
namespace {

using KeySet = std::set<std::string>;

// Granted by the shell's default sets, which keep the permission identifiers
// of a complete shell, but answered by no handler: the page gets "Command
// <key> not found". Nothing in this client needs them. Whole owners that no
// service or group answers:
const std::set<std::string> kOwnersWithoutHandlers = {"event", "image", "menu",
                                                      "path",  "tray",  "webview"};
// and the keys left unanswered of the shell's own groups:
const KeySet kGroupKeysWithoutHandler = {
    "plugin:app|register_listener",
    "plugin:app|remove_listener",
    "plugin:app|supports_multiple_windows",
    "plugin:app|shell_version",
    // The window group answers queries on state the shell keeps; these need
    // a monitor, a position or a window manager's word.
    "plugin:window|inner_position",
    "plugin:window|outer_position",
    "plugin:window|is_fullscreen",
    "plugin:window|is_minimized",
    "plugin:window|is_decorated",
    "plugin:window|is_maximizable",
    "plugin:window|is_minimizable",
    "plugin:window|is_closable",
    "plugin:window|is_enabled",
    "plugin:window|current_monitor",
    "plugin:window|primary_monitor",
    "plugin:window|monitor_from_point",
    "plugin:window|available_monitors",
    "plugin:window|cursor_position",
    "plugin:window|theme",
    "plugin:window|is_always_on_top",
    "plugin:window|activity_name",
    "plugin:window|scene_identifier",
    "plugin:window|internal_toggle_maximize",
};

// Answered by a handler but granted to nobody: the page's window sets no
// title of its own, and the grant table, not a missing handler, says so.
const KeySet kHandledButRefused = {"plugin:window|set_title"};

class CommandRoadTest : public ::testing::Test {
 protected:
  CommandRoadTest() {
    AppBuilder builder;
    register_host_services(builder);
    app_ = testing::make_app(std::move(builder));
  }

  // "plugin:<owner>|<name>" for every command of every owner the bridge finds.
  KeySet handled_keys() const {
    KeySet keys;
    for (const auto& owner : app_->owner_names()) {
      for (const auto& name : app_->find_owner(owner)->command_names()) {
        keys.insert("plugin:" + owner + "|" + name);
      }
    }
    return keys;
  }

  KeySet granted_keys() const {
    KeySet keys;
    for (const auto& [key, grants] : app_->context().grants.commands) keys.insert(key);
    return keys;
  }

  std::unique_ptr<App> app_;
};

std::string owner_of(const std::string& key) {
  const auto split = split_command_key(key);
  return split ? split->owner : std::string();
}

KeySet minus(const KeySet& from, const KeySet& taken) {
  KeySet rest;
  for (const auto& key : from) {
    if (!taken.contains(key)) rest.insert(key);
  }
  return rest;
}

TEST_F(CommandRoadTest, TheProgramRegistersTheHostServicesInStartOrder) {
  EXPECT_EQ(app_->service_names(), (std::vector<std::string>{"http", "updater"}));
  EXPECT_EQ(app_->owner_names(),
            (std::vector<std::string>{"app", "resources", "window", "http", "updater"}));
}

// The granted keys answered as unknown by design: those of the listed
// owners and the listed keys of the shell's groups.
KeySet granted_without_handler_by_design(const KeySet& granted) {
  KeySet keys = kGroupKeysWithoutHandler;
  for (const auto& key : granted) {
    if (kOwnersWithoutHandlers.contains(owner_of(key))) keys.insert(key);
  }
  return keys;
}

TEST_F(CommandRoadTest, EveryGrantedKeyHasAHandlerButTheListedOnes) {
  const KeySet granted = granted_keys();
  const KeySet unanswered = minus(granted, handled_keys());
  const KeySet by_design = granted_without_handler_by_design(granted);
  EXPECT_EQ(minus(unanswered, by_design), KeySet{})
      << "granted without a handler: register the command in its service";
  EXPECT_EQ(minus(by_design, unanswered), KeySet{})
      << "listed as unanswered but handled or no longer granted: take it off the list";
  for (const auto& owner : kOwnersWithoutHandlers) {
    EXPECT_EQ(app_->find_owner(owner), nullptr) << owner << " is answered now";
  }
}

TEST_F(CommandRoadTest, EveryHandlerIsGrantedButTheListedOnes) {
  const KeySet ungranted = minus(handled_keys(), granted_keys());
  EXPECT_EQ(minus(ungranted, kHandledButRefused), KeySet{})
      << "handled but granted to nobody: add the key to a permission set in "
         "host/capabilities.cpp";
  EXPECT_EQ(minus(kHandledButRefused, ungranted), KeySet{})
      << "listed as refused but granted or no longer handled: take it off the list";
}

// The listed exceptions answer as listed through the real bridge, from the
// main window of the app's page.
TEST_F(CommandRoadTest, TheListedExceptionsAnswerNotFoundAndNotAllowed) {
  auto window = testing::open_main_window(*app_);
  for (const auto& key : granted_without_handler_by_design(granted_keys())) {
    const auto reply = testing::call(*app_, window, key);
    ASSERT_FALSE(reply.result) << key;
    EXPECT_TRUE(reply.result.error().starts_with("Command " + key + " not found"))
        << reply.result.error();
  }
  for (const auto& key : kHandledButRefused) {
    const auto reply = testing::call(*app_, window, key);
    ASSERT_FALSE(reply.result) << key;
    EXPECT_EQ(reply.result.error(), refusal_text(key));
  }
}

// Every command the page's wrappers (page/src/host/) invoke is granted and
// handled, so a wrapper for a command the host lacks fails here too.
TEST_F(CommandRoadTest, EveryKeyThePageInvokesIsGrantedAndHandled) {
  const std::filesystem::path host_wrappers =
      std::filesystem::path(IVZ_SOURCE_DIR) / "page" / "src" / "host";
  const std::regex key_literal(R"re("(plugin:[A-Za-z0-9_-]+\|[A-Za-z0-9_]+)")re");
  const KeySet granted = granted_keys();
  const KeySet handled = handled_keys();
  KeySet invoked;
  for (const auto& entry : std::filesystem::directory_iterator(host_wrappers)) {
    if (entry.path().extension() != ".ts") continue;
    std::ifstream file(entry.path());
    std::stringstream text;
    text << file.rdbuf();
    const std::string source = text.str();
    for (std::sregex_iterator it(source.begin(), source.end(), key_literal), end; it != end; ++it) {
      invoked.insert((*it)[1].str());
    }
  }
  ASSERT_FALSE(invoked.empty()) << "no command key found under " << host_wrappers;
  EXPECT_TRUE(invoked.contains("plugin:http|fetch_send"));
  for (const auto& key : invoked) {
    EXPECT_TRUE(granted.contains(key)) << key << " is invoked by the page but granted to nobody";
    EXPECT_TRUE(handled.contains(key)) << key << " is invoked by the page but has no handler";
  }
}

}  // namespace
}  // namespace ivz
