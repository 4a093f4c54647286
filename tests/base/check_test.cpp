#include "base/check.h"

#include <gtest/gtest.h>

#include <thread>

#include "base/thread_name.h"

namespace ivz {
namespace {

TEST(CheckDeathTest, ReportsThreadFileLineAndMessageThenAborts) {
  EXPECT_DEATH(IVZ_CHECK(1 + 1 == 3, "arithmetic broke"),
               "^fatal: \\[thread main\\] .*check_test.cpp:[0-9]+: arithmetic broke\n");
}

TEST(CheckDeathTest, NamesTheThreadThatFailed) {
  EXPECT_DEATH(
      {
        std::thread worker([] {
          set_current_thread_name("context-builder");
          IVZ_FATAL("context failed");
        });
        worker.join();
      },
      "fatal: \\[thread context-builder\\] .*: context failed");
}

TEST(Check, PassingCheckDoesNothing) {
  int evaluated = 0;
  IVZ_CHECK(++evaluated == 1, "evaluated once");
  EXPECT_EQ(evaluated, 1);
}

}  // namespace
}  // namespace ivz
