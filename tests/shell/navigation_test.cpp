// Which addresses the main web view may show: its own origin's pages, and no
// address that only looks like them.
#include "shell/navigation.h"

#include <gtest/gtest.h>

namespace ivz {
namespace {

constexpr std::string_view kOrigin = "app://localhost";

TEST(NavigationTest, OnlyTheOriginAndItsPagesAreOwnPages) {
  struct Case {
    const char* url;
    bool own;
  };
  const Case cases[] = {
      {"app://localhost", true},
      {"app://localhost/", true},
      {"app://localhost/index.html#/home", true},
      {"app://localhost?x=1", true},
      {"app://localhost#/", true},
      {"app://localhost.example/", false},  // a longer host
      {"app://localhost@example/", false},  // user info before another host
      {"app://localhost:8080/", false},     // another port
      {"app://localhos/", false},
      {"http://localhost/", false},
      {"https://example.com/app://localhost/", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_own_page(c.url, kOrigin), c.own) << c.url;
}

}  // namespace
}  // namespace ivz
