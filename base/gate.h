// A one-way gate for work that must wait for a single event (the cookie jar
// holding its cookies): tasks given before the gate opens run when it opens,
// in the order given; tasks given after run at once, on the caller's thread.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

namespace ivz {

class Gate {
 public:
  // Runs the waiting tasks on this thread; a second open does nothing.
  void open();

  // Runs `task` now when the gate is open, else when it opens.
  void when_open(std::function<void()> task);

  // Blocks until the gate is open.
  void wait_open();

  bool is_open() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable opened_;
  bool open_ = false;
  std::vector<std::function<void()>> waiting_;
};

}  // namespace ivz
