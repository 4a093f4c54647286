/*
 * Runs a job on a pthread with a chosen stack size and blocks until it ends. The name and job
 * travel to run_job through a ThreadJob on the caller's stack, and a failure at any step is fatal.
 */
#include "platform/threads.h"

#include <pthread.h>

#include <string>

#include "base/check.h"
#include "base/thread_name.h"
#include "platform/os_error.h"

namespace ivz::platform {
namespace {

// Holds borrowed pointers only, which stay valid because the caller joins the thread before
// returning.
struct ThreadJob {
  const char* name;
  const std::function<void()>* job;
};

void* run_job(void* data) {
  const auto* job = static_cast<ThreadJob*>(data);
  set_current_thread_name(job->name);
  (*job->job)();
  return nullptr;
}

// pthread calls return their error number, so it is passed in here.
[[noreturn]] void thread_failure(std::size_t stack_bytes, int error) {
  IVZ_FATAL("unable to create a thread with a " + std::to_string(stack_bytes >> 20) +
            " MiB stack: " + os_error_text(error));
}

}  // namespace

void run_on_thread_with_stack(std::size_t stack_bytes, const char* name,
                              const std::function<void()>& job) {
  ThreadJob thread_job{name, &job};
  pthread_attr_t attributes;
  if (int error = pthread_attr_init(&attributes)) thread_failure(stack_bytes, error);
  if (int error = pthread_attr_setstacksize(&attributes, stack_bytes)) {
    thread_failure(stack_bytes, error);
  }
  pthread_t thread;
  const int error = pthread_create(&thread, &attributes, run_job, &thread_job);
  pthread_attr_destroy(&attributes);
  if (error) thread_failure(stack_bytes, error);
  IVZ_CHECK(pthread_join(thread, nullptr) == 0, "joining a thread failed");
}

}  // namespace ivz::platform
