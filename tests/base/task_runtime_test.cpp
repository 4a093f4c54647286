/*
 * Checks which threads run posted work and that none of it is lost. Ordinary and blocking tasks go
 * to workers with different name prefixes, and stalled blocking work must not delay ordinary
 * tasks. Promises carry results from the workers back to the waiting test.
 */
#include "base/task_runtime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <set>
#include <thread>

#include "base/thread_name.h"

namespace ivz {
namespace {

TEST(TaskRuntime, RunsTasksOffTheCallingThreadOnNamedWorkers) {
  TaskRuntime runtime;
  std::promise<std::pair<std::thread::id, std::string>> ran;
  runtime.spawn([&] { ran.set_value({std::this_thread::get_id(), current_thread_name()}); });
  const auto [id, name] = ran.get_future().get();
  EXPECT_NE(id, std::this_thread::get_id());
  // rfind with position 0 is a prefix test: it gives 0 only when the name starts with the text.
  EXPECT_EQ(name.rfind("worker-", 0), 0u) << name;

  std::promise<std::string> blocking;
  runtime.spawn_blocking([&] { blocking.set_value(current_thread_name()); });
  EXPECT_EQ(blocking.get_future().get().rfind("blocking-", 0), 0u);
}

TEST(TaskRuntime, BlockingWorkDoesNotHoldUpHandlers) {
  TaskRuntime runtime;
  std::promise<void> release;
  auto released = release.get_future().share();
  runtime.spawn_blocking([released] { released.wait(); });
  runtime.spawn_blocking([released] { released.wait(); });
  std::promise<void> handler_ran;
  runtime.spawn([&] { handler_ran.set_value(); });
  handler_ran.get_future().wait();  // would hang if handlers queued behind blocking work
  release.set_value();
}

TEST(ThreadPool, DestructionRunsEveryPostedTask) {
  // The counter sits outside the inner block because tasks still refer to it while the pool's
  // destructor drains the queue.
  std::atomic<int> count = 0;
  {
    ThreadPool pool("drain", 2);
    for (int i = 0; i < 1000; ++i) pool.post([&] { ++count; });
  }
  EXPECT_EQ(count.load(), 1000);
}

}  // namespace
}  // namespace ivz
