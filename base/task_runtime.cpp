#include "base/task_runtime.h"

#include <algorithm>

#include "base/thread_name.h"

namespace ivz {

ThreadPool::ThreadPool(std::string name, std::size_t threads) {
  for (std::size_t i = 0; i < threads; ++i) {
    threads_.emplace_back([this, thread_name = name + "-" + std::to_string(i)] {
      set_current_thread_name(thread_name);
      work();
    });
  }
}

ThreadPool::~ThreadPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (auto& thread : threads_) thread.join();
}

void ThreadPool::post(std::function<void()> task) {
  // Notified under the lock: the task may end the pool's owner (its reply
  // lets the application close) as soon as a worker can take it, and the
  // posting thread (the network thread) must be done with the pool by then.
  std::lock_guard lock(mutex_);
  tasks_.push_back(std::move(task));
  wake_.notify_one();
}

void ThreadPool::work() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
      if (tasks_.empty()) return;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    task();
  }
}

TaskRuntime::TaskRuntime()
    : workers_("worker", std::max(2u, std::thread::hardware_concurrency())),
      blocking_("blocking", 2) {}

}  // namespace ivz
