#include "base/result.h"

#include <gtest/gtest.h>

#include <memory>

namespace ivz {
namespace {

TEST(Result, CarriesAValueOrOneErrorText) {
  Result<std::unique_ptr<int>> good(std::make_unique<int>(7));
  ASSERT_TRUE(good.ok());
  EXPECT_EQ(**good, 7);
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

TEST(ResultDeathTest, ReadingTheValueOfAFailureIsABrokenInvariant) {
  Result<int> bad(make_error("nope"));
  EXPECT_DEATH((void)bad.value(),
               "fatal: \\[thread main\\] .*result.h:.+: value\\(\\) of a failed Result");
}

}  // namespace
}  // namespace ivz
