/*
 * Keeps one window's published state and title setter behind a lock, and ends its channels and
 * resources together, at the latest in the destructor.
 */
#include "shell/window.h"

namespace ivz {

WindowContext::WindowContext(std::string label, std::string webview_label,
                             std::function<void()> wake_channels)
    : label_(std::move(label)),
      webview_label_(std::move(webview_label)),
      channels_(std::make_shared<ChannelHub>(std::move(wake_channels))) {}

WindowContext::~WindowContext() { close(); }

WindowState WindowContext::state() const {
  std::lock_guard lock(mutex_);
  return state_;
}

void WindowContext::publish(WindowState state) {
  std::lock_guard lock(mutex_);
  state_ = std::move(state);
}

void WindowContext::set_title_setter(std::function<void(std::string)> setter) {
  std::lock_guard lock(mutex_);
  title_setter_ = std::move(setter);
}

void WindowContext::request_title(std::string title) {
  std::function<void(std::string)> setter;
  {
    std::lock_guard lock(mutex_);
    // Copied under the lock and called outside it, so a setter that calls publish or state cannot
    // deadlock. Without a setter the request is dropped.
    setter = title_setter_;
  }
  if (setter) setter(std::move(title));
}

void WindowContext::close() {
  channels_->close();
  resources_.clear();
}

}  // namespace ivz
