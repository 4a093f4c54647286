// The host's asynchronous runtime: a few worker threads run command handlers
// off the main thread, and a separate blocking pool runs work that may wait on
// the disk (cookie saves) so that it never holds up a handler.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ivz {

// A fixed set of threads draining one FIFO queue of tasks.
class ThreadPool {
 public:
  ThreadPool(std::string name, std::size_t threads);
  ~ThreadPool();  // runs every task already posted, then joins
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  void post(std::function<void()> task);
  std::size_t size() const { return threads_.size(); }

 private:
  void work();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

class TaskRuntime {
 public:
  TaskRuntime();

  // Runs a command handler or other short task on a worker.
  void spawn(std::function<void()> task) { workers_.post(std::move(task)); }
  // Runs work that may block (file writes) on the blocking pool.
  void spawn_blocking(std::function<void()> task) { blocking_.post(std::move(task)); }
  std::size_t worker_count() const { return workers_.size(); }

 private:
  ThreadPool workers_;
  ThreadPool blocking_;
};

}  // namespace ivz
