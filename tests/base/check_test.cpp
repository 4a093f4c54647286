#include "base/check.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "base/thread_name.h"

namespace ivz {
namespace {

// The report of the check on `line`. No character classes: the Windows
// build's GoogleTest has only its simple regular expressions.
std::string arithmetic_report_at(int line) {
  return "^fatal: \\[thread main\\] .*check_test.cpp:" + std::to_string(line) +
         ": arithmetic broke\n";
}

TEST(CheckDeathTest, ReportsThreadFileLineAndMessageThenAborts) {
  EXPECT_DEATH(IVZ_CHECK(1 + 1 == 3, "arithmetic broke"), arithmetic_report_at(__LINE__));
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
