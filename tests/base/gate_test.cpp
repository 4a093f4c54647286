#include "base/gate.h"

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <thread>

namespace ivz {
namespace {

TEST(Gate, TasksGivenBeforeOpeningRunInOrderWhenItOpensAndLaterOnesAtOnce) {
  Gate gate;
  std::string ran;
  gate.when_open([&] { ran += "a"; });
  gate.when_open([&] {
    ran += "b";
    // Given while the gate opens: it is open by now, so this runs at once.
    gate.when_open([&] { ran += "c"; });
  });
  EXPECT_EQ(ran, "");
  EXPECT_FALSE(gate.is_open());
  gate.open();
  EXPECT_EQ(ran, "abc");
  gate.when_open([&] { ran += "d"; });
  EXPECT_EQ(ran, "abcd");
  gate.open();  // nothing runs twice
  EXPECT_EQ(ran, "abcd");
}

TEST(Gate, WaitOpenReturnsOnceAnotherThreadOpensIt) {
  Gate gate;
  std::promise<void> waiting;
  auto waiter = std::async(std::launch::async, [&] {
    waiting.set_value();
    gate.wait_open();
    return gate.is_open();
  });
  waiting.get_future().wait();
  std::thread opener([&] { gate.open(); });
  EXPECT_TRUE(waiter.get());
  opener.join();
}

}  // namespace
}  // namespace ivz
