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
#include "tests/shell/shell_test_support.h"

namespace ivz {
namespace {

using KeySet = std::set<std::string>;

// Granted by the shell's default sets, which keep the permission identifiers
// of a complete shell, but answered by no handler: the page gets "Command
// <key> not found". Nothing in this client needs them.
const KeySet kGrantedWithoutHandler = {
    "plugin:app|register_listener",
    "plugin:app|remove_listener",
    "plugin:app|supports_multiple_windows",
    "plugin:app|shell_version",
    "plugin:event|listen",
    "plugin:event|unlisten",
    "plugin:event|emit",
    "plugin:event|emit_to",
    "plugin:image|new",
    "plugin:image|from_bytes",
    "plugin:image|from_path",
    "plugin:image|rgba",
    "plugin:image|size",
    "plugin:menu|new",
    "plugin:menu|append",
    "plugin:menu|prepend",
    "plugin:menu|insert",
    "plugin:menu|remove",
    "plugin:menu|remove_at",
    "plugin:menu|items",
    "plugin:menu|get",
    "plugin:menu|popup",
    "plugin:menu|create_default",
    "plugin:menu|set_as_app_menu",
    "plugin:menu|set_as_window_menu",
    "plugin:menu|text",
    "plugin:menu|set_text",
    "plugin:menu|is_enabled",
    "plugin:menu|set_enabled",
    "plugin:menu|set_accelerator",
    "plugin:menu|set_as_windows_menu_for_nsapp",
    "plugin:menu|set_as_help_menu_for_nsapp",
    "plugin:menu|is_checked",
    "plugin:menu|set_checked",
    "plugin:menu|set_icon",
    "plugin:path|resolve_directory",
    "plugin:path|resolve",
    "plugin:path|normalize",
    "plugin:path|join",
    "plugin:path|dirname",
    "plugin:path|extname",
    "plugin:path|basename",
    "plugin:path|is_absolute",
    "plugin:tray|new",
    "plugin:tray|get_by_id",
    "plugin:tray|remove_by_id",
    "plugin:tray|set_icon",
    "plugin:tray|set_menu",
    "plugin:tray|set_tooltip",
    "plugin:tray|set_title",
    "plugin:tray|set_visible",
    "plugin:tray|set_temp_dir_path",
    "plugin:tray|set_icon_as_template",
    "plugin:tray|set_icon_with_as_template",
    "plugin:tray|set_show_menu_on_left_click",
    "plugin:webview|get_all_webviews",
    "plugin:webview|webview_position",
    "plugin:webview|webview_size",
    "plugin:webview|internal_toggle_devtools",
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

TEST_F(CommandRoadTest, EveryGrantedKeyHasAHandlerButTheListedOnes) {
  const KeySet unanswered = minus(granted_keys(), handled_keys());
  EXPECT_EQ(minus(unanswered, kGrantedWithoutHandler), KeySet{})
      << "granted without a handler: register the command in its service";
  EXPECT_EQ(minus(kGrantedWithoutHandler, unanswered), KeySet{})
      << "listed as unanswered but handled or no longer granted: take it off the list";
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
  for (const auto& key : kGrantedWithoutHandler) {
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
