#include "net/urlpattern_regex.h"

#include <gtest/gtest.h>

#include <string>

namespace ivz::net {
namespace {

TEST(PatternRegex, RefusesWhatItCannotDoWithAClearError) {
  struct Case {
    std::string_view source, error;
  };
  const Case cases[] = {
      {"^(?=a)$", "lookaround assertions are not supported"},
      {"^(?<!a)b$", "lookaround assertions are not supported"},
      {"^(a)\\1$", "backreferences are not supported"},
      {"^(?<n>a)\\k<n>$", "backreferences are not supported"},
      {"^\\p{L}$", "unicode property escapes are not supported"},
      {"^[\\q{abc}]$", "class strings are not supported"},
      {"^(?i:a)$", "invalid group"},
      {"^\\m$", "invalid escape"},
      {"^a{2,1}$", "numbers out of order in quantifier"},
      {"^a{100000}$", "quantifier too large"},
      {"^*$", "nothing to repeat or lone quantifier bracket"},
      {"^[a", "unterminated character class"},
      {"^[z-a]$", "invalid class range"},
      {"^[a&&b--c]$", "set operations cannot be mixed"},
      {"^[ab--c]$", "set operations cannot be mixed"},
  };
  for (const Case& c : cases) {
    auto regex = PatternRegex::compile(c.source, false);
    ASSERT_FALSE(regex.ok()) << c.source;
    EXPECT_EQ(regex.error(), c.error) << c.source;
  }
}

TEST(PatternRegex, DeepNestingIsAnErrorNotACrash) {
  std::string deep = std::string(100000, '(') + "a" + std::string(100000, ')');
  EXPECT_FALSE(PatternRegex::compile(deep, false).ok());
  std::string classes = std::string(100000, '[') + "a" + std::string(100000, ']');
  EXPECT_FALSE(PatternRegex::compile(classes, false).ok());
}

TEST(PatternRegex, MatchesWithEcmaScriptPriorities) {
  struct Case {
    std::string_view source, input;
    std::vector<std::optional<std::string>> groups;  // empty vector with `matches` false
    bool matches;
  };
  using G = std::vector<std::optional<std::string>>;
  const Case cases[] = {
      {"^(a*?)(a*)$", "aaa", G{"", "aaa"}, true},
      {"^(a*)(a*)$", "aaa", G{"aaa", ""}, true},
      {"^(.*)(.*)?$", "ab", G{"ab", std::nullopt}, true},
      {"^(?:(a)|b)+$", "ab", G{"a"}, true},
      {"^(foo|foobar)(.*)$", "foobar", G{"foo", "bar"}, true},
      {"^[[a-z]--[aeiou]]+$", "xyz", G{}, true},
      {"^[[a-z]--[aeiou]]+$", "xaz", G{}, false},
      {"^[\\d&&[0-4]]$", "3", G{}, true},
      {"^[\\d&&[0-4]]$", "7", G{}, false},
      {"^.$", "\xC3\xA9", G{}, true},  // one code point, two bytes
      {"^.$", "\n", G{}, false},
      {"^[^]$", "\n", G{}, true},
      {"^\\bab\\b$", "ab", G{}, true},
      {"^a{2,3}$", "aaaa", G{}, false},
      {"^(?<x>a)(b)$", "ab", G{"a", "b"}, true},
      {"^\\u{1F6B2}\\x41\\u0042$",
       "\xF0\x9F\x9A\xB2"
       "AB",
       G{}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.source) + " on " + std::string(c.input));
    auto regex = PatternRegex::compile(c.source, false);
    ASSERT_TRUE(regex.ok()) << regex.error();
    auto result = regex->exec(c.input);
    ASSERT_EQ(result.has_value(), c.matches);
    if (c.matches && !c.groups.empty()) {
      EXPECT_EQ(*result, c.groups);
    }
  }
}

TEST(PatternRegex, IgnoreCaseFoldsBothSidesOfAClass) {
  auto regex = PatternRegex::compile("^[^a]\\u00E9$", true);
  ASSERT_TRUE(regex.ok());
  EXPECT_FALSE(regex->exec("A\xC3\x89").has_value());  // "A" is folded into the excluded "a"
  EXPECT_TRUE(regex->exec("B\xC3\x89").has_value());   // "É" folds to "é"
}

}  // namespace
}  // namespace ivz::net
