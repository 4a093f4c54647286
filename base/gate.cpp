#include "base/gate.h"

namespace ivz {

void Gate::open() {
  std::vector<std::function<void()>> waiting;
  {
    std::lock_guard lock(mutex_);
    if (open_) return;
    open_ = true;
    waiting.swap(waiting_);
  }
  opened_.notify_all();
  // Outside the lock: a task may give the gate more work.
  for (auto& task : waiting) task();
}

void Gate::when_open(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    if (!open_) {
      waiting_.push_back(std::move(task));
      return;
    }
  }
  task();
}

void Gate::wait_open() {
  std::unique_lock lock(mutex_);
  opened_.wait(lock, [this] { return open_; });
}

bool Gate::is_open() const {
  std::lock_guard lock(mutex_);
  return open_;
}

}  // namespace ivz
