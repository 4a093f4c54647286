/*
 * Exercises a type that holds either a value or an error, and the macros that pass a failure up to
 * the caller. Small helpers chain steps that can fail, and a Trace handed through them by
 * reference records the steps reached, so a case can compare both the outcome and the path taken.
 * The remaining cases cover a value that can only be moved, an enum as the error type, a failure
 * handed to a Result of another value type, and the abort on reading the side that is not there.
 */
#include "base/result.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace ivz {
namespace {

TEST(Result, CarriesAValueOrOneErrorText) {
  Result<std::unique_ptr<int>> good(std::make_unique<int>(7));
  ASSERT_TRUE(good.ok());
  EXPECT_EQ(**good, 7);
  // A unique_ptr cannot be copied, so value() is called on an rvalue to move it out; the pointer
  // now belongs to `moved`.
  auto moved = std::move(good).value();
  EXPECT_EQ(*moved, 7);

  Result<int> bad(make_error("invalid updater binary format"));
  EXPECT_FALSE(bad);
  EXPECT_EQ(bad.error(), "invalid updater binary format");

  Result<void> done;
  EXPECT_TRUE(done.ok());
  Result<void> failed(make_error("x"));
  EXPECT_EQ(failed.error(), "x");
}

// What the callers below record, so a test sees which steps ran.
struct Trace {
  std::vector<std::string> steps;
};

// The step is recorded before the failure is decided, so a failing step still appears in the
// trace.
Result<int> number(Trace& trace, bool fail, int value) {
  trace.steps.push_back("number " + std::to_string(value));
  if (fail) return make_error("no number " + std::to_string(value));
  return value;
}

Result<void> check(Trace& trace, bool fail) {
  trace.steps.push_back("check");
  if (fail) return make_error("check failed");
  return {};
}

// Two values and a check in a row: the first failure ends the function.
Result<std::string> sum_text(Trace& trace, bool fail_first, bool fail_check, bool fail_second) {
  // With no failure the sum is 1 + 2 and the text "3". With fail_check set, the function returns
  // at the check, so "number 2" is never recorded.
  IVZ_TRY(first, number(trace, fail_first, 1));
  IVZ_TRY_VOID(check(trace, fail_check));
  IVZ_TRY(second, number(trace, fail_second, 2));
  return std::to_string(first + second);
}

TEST(Result, TryHandsOnTheFirstFailureUnchangedAndRunsNothingAfterIt) {
  struct Case {
    bool fail_first, fail_check, fail_second;
    std::string outcome;
    std::vector<std::string> steps;
  };
  const Case cases[] = {
      {false, false, false, "3", {"number 1", "check", "number 2"}},
      {true, false, false, "no number 1", {"number 1"}},
      {false, true, false, "check failed", {"number 1", "check"}},
      {false, false, true, "no number 2", {"number 1", "check", "number 2"}},
  };
  for (const Case& c : cases) {
    Trace trace;
    const auto result = sum_text(trace, c.fail_first, c.fail_check, c.fail_second);
    EXPECT_EQ(result.ok() ? *result : result.error(), c.outcome);
    EXPECT_EQ(result.ok(), c.outcome == "3");
    EXPECT_EQ(trace.steps, c.steps);
  }
}

// A value that cannot be copied is moved out of its Result by IVZ_TRY.
Result<std::unique_ptr<int>> boxed(int value) { return std::make_unique<int>(value); }

Result<int> unboxed(int value) {
  IVZ_TRY(box, boxed(value));
  return *box + 1;
}

TEST(Result, TryMovesTheValueOut) {
  const auto result = unboxed(41);
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(*result, 42);
}

enum class Kind { kEmpty, kTooLong };

// Both the string and the enum convert to the Result on return, so a typed error needs no
// make_error. Lengths 1 to 3 succeed.
Result<std::string, Kind> word(std::string_view text) {
  if (text.empty()) return Kind::kEmpty;
  if (text.size() > 3) return Kind::kTooLong;
  return std::string(text);
}

Result<std::size_t, Kind> word_length(std::string_view text) {
  IVZ_TRY(checked, word(text));
  return checked.size();
}

TEST(Result, ATypedErrorKeepsItsKindThroughTry) {
  EXPECT_EQ(*word_length("abc"), 3u);
  ASSERT_FALSE(word_length("").ok());
  EXPECT_EQ(word_length("").error(), Kind::kEmpty);
  EXPECT_EQ(word_length("abcd").error(), Kind::kTooLong);

  Result<void, Kind> failed(Kind::kTooLong);
  EXPECT_EQ(failed.error(), Kind::kTooLong);
  // The extra parentheses keep the preprocessor from splitting the macro argument at the comma
  // between the template arguments.
  EXPECT_TRUE((Result<void, Kind>{}.ok()));
}

TEST(Result, AFailureIsHandedToACallbackOfAnotherValueType) {
  Result<int> bad(make_error("Request canceled"));
  std::string seen;
  const auto done = [&seen](Result<std::string> outcome) { seen = outcome.error(); };
  // failure() leaves the value type behind, so a failed Result<int> can become a
  // Result<std::string>. This lvalue call must leave `bad` intact, because the rvalue call below
  // expects the same text.
  done(bad.failure());
  EXPECT_EQ(seen, "Request canceled");
  done(std::move(bad).failure());
  EXPECT_EQ(seen, "Request canceled");
}

TEST(ResultDeathTest, ReadingTheValueOfAFailureIsABrokenInvariant) {
  Result<int> bad(make_error("nope"));
  EXPECT_DEATH((void)bad.value(),
               "fatal: \\[thread main\\] .*result.h:.+: value\\(\\) of a failed Result");
  Result<int> good(1);
  EXPECT_DEATH((void)good.failure(),
               "fatal: \\[thread main\\] .*result.h:.+: failure\\(\\) of a successful Result");
}

}  // namespace
}  // namespace ivz
