// The regular-expression engine of URL Pattern. It reads the ECMAScript
// syntax of the "v" (unicode sets) flag and matches with a Pike VM: time is
// linear in the input for a given expression and no recursion depends on
// the input, so a hostile URL of any length cannot exhaust the stack.
//
// Supported: literals and escapes (\t \n \v \f \r \0 \cX \xHH \uHHHH \u{H..}
// and escaped syntax characters), ".", character classes with ranges,
// nested classes, "&&" and "--", \d \D \w \W \s \S, \b \B, ^ $, groups
// (capturing, named, non-capturing), alternation, and the quantifiers
// * + ? {n} {n,} {n,m} (greedy and lazy); the "i" flag with simple case
// folding of ASCII, Latin-1, Greek and Cyrillic letters.
// Not supported, and refused with a compile error: lookahead and lookbehind,
// backreferences, \p{..} property escapes, \q{..} strings in classes, and
// inline modifier groups such as (?i:..). As in ECMAScript, an optional
// iteration that matches the empty string fails; a capture inside a repeated
// group keeps the value of the last iteration that set it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace ivz::net {

class PatternRegex {
 public:
  struct Range {
    char32_t lo;
    char32_t hi;
  };
  struct Instruction {
    enum class Op : std::uint8_t {
      kSet,
      kSplit,
      kJmp,
      kSave,
      kBegin,
      kEnd,
      kWordB,
      kNotWordB,
      kIterStart,  // records the position of an optional iteration in slot x
      kIterCheck,  // an optional iteration that consumed nothing fails
      kMatch,
    };
    Op op;
    int x = 0;  // set index, jump target, first branch, or save slot
    int y = 0;  // second branch of a split
  };

  // Compiles `pattern`; the error text says what is wrong with it.
  static Result<PatternRegex> compile(std::string_view pattern, bool ignore_case);

  // Counts the capturing groups of `pattern` without compiling it.
  static int count_groups(std::string_view pattern);

  int group_count() const { return groups_; }

  // Matches `input` from its start (the generated expressions start with
  // "^"). On a match: one entry per capturing group, nothing for a group
  // that did not take part.
  std::optional<std::vector<std::optional<std::string>>> exec(std::string_view input) const;

 private:
  std::vector<Instruction> program_;
  std::vector<std::vector<Range>> sets_;
  int groups_ = 0;
  int loop_slots_ = 0;
  friend class RegexCompiler;
};

}  // namespace ivz::net
