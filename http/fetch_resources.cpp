/*
 * Guards the abort state and the one-time handover of a request with mutexes; a listener may be
 * registered before or after firing.
 */
#include "http/fetch_resources.h"

namespace ivz::http {

void AbortSignal::fire() {
  std::function<void()> listener;
  {
    std::lock_guard lock(mutex_);
    if (fired_) return;
    fired_ = true;
    listener = std::move(listener_);
  }
  // Called with the lock released, so the listener may itself use this signal.
  if (listener) listener();
}

bool AbortSignal::fired() const {
  std::lock_guard lock(mutex_);
  return fired_;
}

void AbortSignal::on_fire(std::function<void()> listener) {
  {
    std::lock_guard lock(mutex_);
    if (!fired_) {
      listener_ = std::move(listener);
      return;
    }
  }
  listener();
}

std::unique_ptr<PreparedFetch> FetchRequest::take_for_sending() {
  std::lock_guard lock(mutex_);
  // Leaves null behind, so a second call gets null.
  return std::move(request_);
}

}  // namespace ivz::http
