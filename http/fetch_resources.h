// What `plugin:http|fetch` leaves in the window's resource table: the unsent
// request, and under a resource id of its own the signal that aborts it.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "http/fetch_request.h"
#include "shell/resource_table.h"

namespace ivz::http {

// A one-shot signal: fire() runs the listener once, whether the listener
// was set before or after.
class AbortSignal {
 public:
  void fire();
  bool fired() const;
  void on_fire(std::function<void()> listener);

 private:
  mutable std::mutex mutex_;
  bool fired_ = false;
  std::function<void()> listener_;
};

struct AbortSender : Resource {
  explicit AbortSender(std::shared_ptr<AbortSignal> signal) : signal(std::move(signal)) {}
  std::shared_ptr<AbortSignal> signal;
};

class FetchRequest : public Resource {
 public:
  FetchRequest(PreparedFetch request, std::shared_ptr<AbortSignal> signal)
      : request_(std::make_unique<PreparedFetch>(std::move(request))), signal_(std::move(signal)) {}

  // The request, once: a second send of the same resource id gets null.
  std::unique_ptr<PreparedFetch> take_for_sending();
  const std::shared_ptr<AbortSignal>& signal() const { return signal_; }

  ResourceId abort_rid = 0;  // the AbortSender's resource id

  // Closing the resource id (or the window) aborts a send under way, and
  // takes the AbortSender's resource id with it, as fetch_cancel does.
  void close() override { signal_->fire(); }
  ResourceId companion() const override { return abort_rid; }

 private:
  std::mutex mutex_;
  std::unique_ptr<PreparedFetch> request_;
  const std::shared_ptr<AbortSignal> signal_;
};

}  // namespace ivz::http
