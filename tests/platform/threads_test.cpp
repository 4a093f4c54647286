// A thread with a chosen stack: it runs the job, under its name, and the
// caller waits for it.
#include "platform/threads.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <cstddef>
#include <string>
#include <thread>

#include "base/thread_name.h"

namespace ivz::platform {
namespace {

TEST(ThreadWithStackTest, RunsTheJobOnItsOwnNamedThreadWithTheStackAskedForAndWaits) {
  constexpr std::size_t kStack = 16u << 20;
  std::thread::id job_thread;
  std::string name;
  std::size_t stack = 0;
  run_on_thread_with_stack(kStack, "deep-job", [&] {
    job_thread = std::this_thread::get_id();
    name = current_thread_name();
    pthread_attr_t attributes;
    ASSERT_EQ(pthread_getattr_np(pthread_self(), &attributes), 0);
    pthread_attr_getstacksize(&attributes, &stack);
    pthread_attr_destroy(&attributes);
  });
  // Everything the job wrote is there once the call returns.
  EXPECT_NE(job_thread, std::this_thread::get_id());
  EXPECT_NE(job_thread, std::thread::id());
  EXPECT_EQ(name, "deep-job");
  EXPECT_GE(stack, kStack);
}

}  // namespace
}  // namespace ivz::platform
