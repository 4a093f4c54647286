#include "base/json_limits.h"

#include <gtest/gtest.h>

#include <string>

namespace ivz {
namespace {

std::string nested(const std::string& open, const std::string& close, std::size_t depth) {
  std::string text;
  for (std::size_t i = 0; i < depth; ++i) text += open;
  for (std::size_t i = 0; i < depth; ++i) text += close;
  return text;
}

TEST(JsonLimitsTest, CountsOnlyTheNestingOfArraysAndObjects) {
  const struct {
    std::string text;
    bool within;
  } cases[] = {
      {nested("[", "]", 4), true},
      {nested("[", "]", 5), false},
      {nested("{\"a\":", "}", 4), true},
      {nested("{\"a\":[", "]}", 3), false},  // six levels, alternating
      // Brackets inside strings, escaped quotes included, are text.
      {"[\"[[[[[[[[\"]", true},
      {"[\"\\\"[[[[[[\"]", true},
      {"[\"\\\\\",[[[]]]]", true},
      {"[\"\\\\\",[[[[]]]]]", false},
      // Closers put back what openers took; more closers are the parser's to refuse.
      {"[[[[]]]][[[[]]]]", true},
      {"]]]]]]][[[[[", false},
      {"", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(!json_limit_violation(c.text, 1024, 4).has_value(), c.within) << c.text;
  }
}

TEST(JsonLimitsTest, SaysWhichLimitWasPassed) {
  EXPECT_EQ(json_limit_violation(nested("[", "]", 300), 1 << 20),
            "the document nests deeper than 256 levels");
  EXPECT_EQ(json_limit_violation(nested("[", "]", 256), 1 << 20), std::nullopt);
  EXPECT_EQ(json_limit_violation(std::string(11, ' '), 10), "the document is larger than 10 bytes");
  EXPECT_EQ(json_limit_violation(std::string(10, ' '), 10), std::nullopt);
  // A million levels is one linear pass, no recursion.
  EXPECT_TRUE(json_limit_violation(nested("[", "]", 1000000), 4 << 20).has_value());
}

}  // namespace
}  // namespace ivz
