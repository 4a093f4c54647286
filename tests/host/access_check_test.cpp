/*
 * Checks which commands a page may run, given the label of its window and its origin, against a
 * grant table built for one API base URL. The fixture holds the table and asks for decisions with
 * the main page as the default caller. The expected keys are listed in full, so a change to the
 * granted commands has to be made here as well. The cases move from the table's contents to
 * decisions on commands and callers, then to the scopes that HTTP commands carry, and last to the
 * glob matching of labels.
 */
#include "host/access_check.h"

#include <gtest/gtest.h>

#include <set>

#include "host/capabilities.h"

namespace ivz {
namespace {

// The origin that counts as the app's own page. It is passed to check_access on each call, and
// kMainPage repeats the same text as its origin.
constexpr std::string_view kApp = "app://localhost";
constexpr std::string_view kApiBase = "https://api.preprod.erp.varnholt.be";

const CallOrigin kMainPage{"main", "main", "app://localhost"};

class AccessCheckTest : public ::testing::Test {
 protected:
  AccessDecision check(std::string_view command, const CallOrigin& caller = kMainPage) const {
    return check_access(table_, command, caller, kApp);
  }
  // GoogleTest constructs a new fixture for each test, so each one gets its own table.
  GrantTable table_ = build_grant_table(kApiBase);
};

const std::set<std::string> kGranted = {
    "plugin:http|fetch", "plugin:http|fetch_cancel", "plugin:http|fetch_send",
    "plugin:http|fetch_read_body", "plugin:http|fetch_cancel_body", "plugin:updater|check",
    "plugin:updater|download", "plugin:updater|install", "plugin:updater|download_and_install",
    "plugin:app|version", "plugin:app|name", "plugin:app|identifier", "plugin:app|bundle_type",
    "plugin:app|register_listener", "plugin:app|remove_listener",
    "plugin:app|supports_multiple_windows", "plugin:app|shell_version", "plugin:event|listen",
    "plugin:event|unlisten", "plugin:event|emit", "plugin:event|emit_to", "plugin:image|new",
    "plugin:image|from_bytes", "plugin:image|from_path", "plugin:image|rgba", "plugin:image|size",
    "plugin:menu|new", "plugin:menu|append", "plugin:menu|prepend", "plugin:menu|insert",
    "plugin:menu|remove", "plugin:menu|remove_at", "plugin:menu|items", "plugin:menu|get",
    "plugin:menu|popup", "plugin:menu|create_default", "plugin:menu|set_as_app_menu",
    "plugin:menu|set_as_window_menu", "plugin:menu|text", "plugin:menu|set_text",
    "plugin:menu|is_enabled", "plugin:menu|set_enabled", "plugin:menu|set_accelerator",
    "plugin:menu|set_as_windows_menu_for_nsapp", "plugin:menu|set_as_help_menu_for_nsapp",
    "plugin:menu|is_checked", "plugin:menu|set_checked", "plugin:menu|set_icon",
    "plugin:path|resolve_directory", "plugin:path|resolve", "plugin:path|normalize",
    "plugin:path|join", "plugin:path|dirname", "plugin:path|extname", "plugin:path|basename",
    "plugin:path|is_absolute", "plugin:resources|close", "plugin:tray|new", "plugin:tray|get_by_id",
    "plugin:tray|remove_by_id", "plugin:tray|set_icon", "plugin:tray|set_menu",
    "plugin:tray|set_tooltip", "plugin:tray|set_title", "plugin:tray|set_visible",
    "plugin:tray|set_temp_dir_path", "plugin:tray|set_icon_as_template",
    "plugin:tray|set_icon_with_as_template", "plugin:tray|set_show_menu_on_left_click",
    "plugin:webview|get_all_webviews", "plugin:webview|webview_position",
    "plugin:webview|webview_size", "plugin:webview|internal_toggle_devtools",
    "plugin:window|get_all_windows", "plugin:window|scale_factor", "plugin:window|inner_position",
    "plugin:window|outer_position", "plugin:window|inner_size", "plugin:window|outer_size",
    "plugin:window|is_fullscreen", "plugin:window|is_minimized", "plugin:window|is_maximized",
    "plugin:window|is_focused", "plugin:window|is_decorated", "plugin:window|is_resizable",
    "plugin:window|is_maximizable", "plugin:window|is_minimizable", "plugin:window|is_closable",
    "plugin:window|is_visible", "plugin:window|is_enabled", "plugin:window|title",
    "plugin:window|current_monitor", "plugin:window|primary_monitor",
    "plugin:window|monitor_from_point", "plugin:window|available_monitors",
    "plugin:window|cursor_position", "plugin:window|theme", "plugin:window|is_always_on_top",
    "plugin:window|activity_name", "plugin:window|scene_identifier",
    "plugin:window|internal_toggle_maximize"};

TEST_F(AccessCheckTest, TableHoldsExactlyTheGrantedKeysEachWithOneLocalMainGrant) {
  // A set silently drops a repeated key, so the count guards the list itself; adding a grant means
  // raising this number too.
  ASSERT_EQ(kGranted.size(), 101u);
  std::set<std::string> keys;
  for (const auto& [key, grants] : table_.commands) {
    keys.insert(key);
    // This has to be an ASSERT, because the lines below index grants[0] and an empty list would be
    // read out of bounds.
    ASSERT_EQ(grants.size(), 1u) << key;
    EXPECT_TRUE(grants[0].local);
    EXPECT_TRUE(grants[0].remote_origins.empty());
    EXPECT_EQ(grants[0].windows, std::vector<std::string>{"main"});
    EXPECT_TRUE(grants[0].webviews.empty());
    // A scope id must be present for the five plugin:http keys and absent for the other 96.
    EXPECT_EQ(grants[0].scope_id.has_value(), key.rfind("plugin:http|", 0) == 0) << key;
  }
  // Comparing whole sets catches a key that is missing from the table as well as one that should
  // not be there.
  EXPECT_EQ(keys, kGranted);
  EXPECT_TRUE(table_.global_scopes.empty());
}

TEST_F(AccessCheckTest, EveryGrantedKeyRunsFromTheMainWindowOfTheAppPage) {
  for (const auto& key : kGranted) EXPECT_TRUE(check(key).allowed) << key;
}

// Keys match as exact text, so a trailing space or newline, a different case or a plugin name
// without a command is refused. The refusal repeats the key as it was given, which for the empty
// key leaves two spaces in a row.
TEST_F(AccessCheckTest, RefusesUngrantedCommandsWithTheAclText) {
  for (std::string_view key :
       {"plugin:window|set_title", "plugin:window|close", "plugin:window|set_size",
        "plugin:window|destroy", "plugin:webview|set_webview_size", "plugin:shell|open",
        "plugin:fs|read_file", "plugin:app|version ", "PLUGIN:app|version", "plugin:app|Version",
        "plugin:app", "", "plugin:http|fetch\n"}) {
    const auto decision = check(key);
    EXPECT_FALSE(decision.allowed) << key;
    EXPECT_EQ(decision.refusal, "Command " + std::string(key) + " not allowed by ACL");
  }
}

TEST_F(AccessCheckTest, RefusesOtherWindowsAndForeignPages) {
  const CallOrigin refused[] = {
      {"settings", "settings", "app://localhost"},
      {"Main", "Main", "app://localhost"},
      {"main2", "main", "app://localhost"},
      {"", "", "app://localhost"},
      {"main", "main", "https://evil.example"},
      {"main", "main", "http://app.localhost"},
      {"main", "main", "app://localhost:1"},
      {"main", "main", "app://localhost/"},
      {"main", "main", "null"},
      {"main", "main", ""},
  };
  for (const auto& caller : refused) {
    const auto decision = check("plugin:app|version", caller);
    EXPECT_FALSE(decision.allowed) << caller.window_label << " " << caller.page_origin;
    EXPECT_EQ(decision.refusal, "Command plugin:app|version not allowed by ACL");
  }
}

TEST_F(AccessCheckTest, HttpCommandsCarryScopeIdsOneToFiveWithTheApiPattern) {
  const std::pair<std::string_view, int> expected[] = {
      {"plugin:http|fetch", 1},      {"plugin:http|fetch_cancel", 2},
      {"plugin:http|fetch_send", 3}, {"plugin:http|fetch_read_body", 4},
      {"plugin:http|fetch_cancel_body", 5}};
  const nlohmann::json pattern = {{"url", "https://api.preprod.erp.varnholt.be/*"}};
  for (const auto& [key, id] : expected) {
    // The result of grants_for is used without a null check, so each key listed above has to be in
    // the table.
    EXPECT_EQ(table_.grants_for(key)->front().scope_id, id) << key;
    ASSERT_NE(table_.scope(id), nullptr);
    EXPECT_EQ(table_.scope(id)->allow, std::vector<nlohmann::json>{pattern});
    EXPECT_TRUE(table_.scope(id)->deny.empty());
    // The command receives its scope; the URL itself is judged by the bridge.
    const auto decision = check(key);
    ASSERT_TRUE(decision.allowed);
    // The decision hands over the same single pattern that the scope id leads to in the table, so
    // a command need not look it up.
    EXPECT_EQ(decision.scopes.allow, std::vector<nlohmann::json>{pattern});
  }
  // Ids end at 5, and an unknown id gives a null pointer rather than an empty scope.
  EXPECT_EQ(table_.scope(6), nullptr);
  EXPECT_TRUE(check("plugin:app|version").scopes.allow.empty());
}

TEST(GlobMatch, Labels) {
  EXPECT_TRUE(glob_match("main", "main"));
  EXPECT_FALSE(glob_match("main", "main2"));
  EXPECT_FALSE(glob_match("main", "mai"));
  EXPECT_FALSE(glob_match("main", ""));
  // A star also matches an empty run of characters, so "*" alone accepts an empty label.
  EXPECT_TRUE(glob_match("*", ""));
  EXPECT_TRUE(glob_match("win-*", "win-1"));
  // One way to match is "a" for the first star and "b-c" for the second. In the next case "a-end"
  // has one hyphen where the pattern needs two, so it fails.
  EXPECT_TRUE(glob_match("*-*-end", "a-b-c-end"));
  EXPECT_FALSE(glob_match("*-*-end", "a-end"));
  EXPECT_TRUE(glob_match("m?in", "main"));
  // A question mark stands for exactly one character, never none: the pattern needs four
  // characters and "min" has three.
  EXPECT_FALSE(glob_match("m?in", "min"));
}

}  // namespace
}  // namespace ivz
