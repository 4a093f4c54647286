// Threads whose stack size the caller chooses, for work deeper than a default
// thread's stack allows.
#pragma once

#include <cstddef>
#include <functional>

namespace ivz::platform {

// Runs `job` on a new thread with a stack of `stack_bytes`, named `name`, and
// waits for it. A thread that cannot be made is a fatal error.
void run_on_thread_with_stack(std::size_t stack_bytes, const char* name,
                              const std::function<void()>& job);

}  // namespace ivz::platform
