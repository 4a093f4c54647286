// Work that goes on as the network answers, one step at a time: a step runs
// when an answer is there, takes it, asks for the next one and returns, so no
// thread waits for the network.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace ivz {

// Runs a step elsewhere (a worker of the task runtime).
using StepRunner = std::function<void(std::function<void()> step)>;

// Runs the steps on the thread that waits for their end (the blocking forms,
// for tests and benchmarks).
class StepsOnThisThread {
 public:
  StepRunner runner() {
    return [this](std::function<void()> step) {
      std::lock_guard lock(mutex_);
      steps_.push_back(std::move(step));
      ready_.notify_one();
    };
  }

  void run_until(const bool& finished) {
    while (!finished) {
      std::function<void()> step;
      {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [this] { return !steps_.empty(); });
        step = std::move(steps_.front());
        steps_.pop_front();
      }
      step();
    }
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> steps_;
};

}  // namespace ivz
