/*
 * Runs a job on a new thread with a chosen stack reservation and waits until it finishes. run_job
 * receives the name and the job through a ThreadJob, names the thread and then calls the job.
 */
#include <process.h>
#include <windows.h>

#include <string>

#include "base/check.h"
#include "base/thread_name.h"
#include "platform/threads.h"
#include "platform/wide_text_windows.h"

namespace ivz::platform {
namespace {

struct ThreadJob {
  const char* name;
  const std::function<void()>* job;
};

unsigned __stdcall run_job(void* data) {
  const auto* job = static_cast<ThreadJob*>(data);
  set_current_thread_name(job->name);
  (*job->job)();
  return 0;
}

}  // namespace

void run_on_thread_with_stack(std::size_t stack_bytes, const char* name,
                              const std::function<void()>& job) {
  // Lives on this stack frame while the new thread reads it, so the wait below must come before
  // the return.
  ThreadJob thread_job{name, &job};
  // The size is the stack's reservation, not its first commit; _beginthreadex
  // keeps the C runtime's per-thread state right.
  const auto thread = reinterpret_cast<HANDLE>(
      _beginthreadex(nullptr, static_cast<unsigned>(stack_bytes), run_job, &thread_job,
                     STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr));
  if (!thread) {
    // The shift turns bytes into whole MiB: 8388608 is shown as 8.
    IVZ_FATAL("unable to create a thread with a " + std::to_string(stack_bytes >> 20) +
              " MiB stack: " + last_error_text());
  }
  IVZ_CHECK(WaitForSingleObject(thread, INFINITE) == WAIT_OBJECT_0, "joining a thread failed");
  CloseHandle(thread);
}

}  // namespace ivz::platform
