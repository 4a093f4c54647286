/*
 * Checks where the app keeps its data and how bridge keys are compared. The directory is derived
 * from environment variables, which each case sets through scoped objects, and the key test
 * compares a generated key with altered copies.
 */
#include "shell/data_directory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "shell/bridge_key.h"
#include "tests/support/scoped_env.h"

namespace ivz {
namespace {

using testing::ScopedEnv;

TEST(DataDirectory, FollowsXdgDataHomeElseTheHomeDirectory) {
  // An unset, empty or relative XDG_DATA_HOME falls back to .local/share under HOME.
  const struct {
    const char* xdg;
    const char* home;
    const char* expected;
  } cases[] = {
      {"/data/x", "/home/u", "/data/x/be.varnholt.erp.preprod"},
      {nullptr, "/home/u", "/home/u/.local/share/be.varnholt.erp.preprod"},
      {"", "/home/u", "/home/u/.local/share/be.varnholt.erp.preprod"},
      {"relative/dir", "/home/u", "/home/u/.local/share/be.varnholt.erp.preprod"},
  };
  for (const auto& c : cases) {
    ScopedEnv xdg("XDG_DATA_HOME", c.xdg);
    ScopedEnv home("HOME", c.home);
    EXPECT_EQ(app_data_directory("be.varnholt.erp.preprod"), c.expected)
        << (c.xdg ? c.xdg : "(unset)");
  }
}

TEST(BridgeKey, ComparesWholeKeysOnly) {
  const auto key = generate_bridge_key();
  EXPECT_TRUE(bridge_key_matches(key, key));
  auto flipped = key;
  // Picks whichever digit differs from the last one, so the copy is sure to differ.
  flipped.back() = flipped.back() == '0' ? '1' : '0';
  EXPECT_FALSE(bridge_key_matches(key, flipped));
  EXPECT_FALSE(bridge_key_matches(key, key.substr(1)));
  EXPECT_FALSE(bridge_key_matches(key, key + "0"));
  EXPECT_FALSE(bridge_key_matches(key, ""));
  // Two empty keys are equal but must not match.
  EXPECT_FALSE(bridge_key_matches("", ""));
}

}  // namespace
}  // namespace ivz
