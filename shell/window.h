// What the neutral core knows of one open window: its labels, its resource
// table and channel hub (both die with it), and a snapshot of its state that
// the backend publishes from the main thread so that window queries can run
// off it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "shell/channel.h"
#include "shell/resource_table.h"

namespace ivz {

struct PhysicalSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

struct WindowState {
  std::string title;
  PhysicalSize inner_size{};  // the web view's area, in physical pixels
  PhysicalSize outer_size{};  // with the frame, in physical pixels
  double scale_factor = 1.0;
  bool maximized = false;
  bool focused = false;
  bool visible = false;
  bool resizable = true;
};

class WindowContext {
 public:
  // `wake_channels` schedules a drain of the channel hub on the main loop.
  WindowContext(std::string label, std::string webview_label, std::function<void()> wake_channels);
  ~WindowContext();
  WindowContext(const WindowContext&) = delete;
  WindowContext& operator=(const WindowContext&) = delete;

  const std::string& label() const { return label_; }
  const std::string& webview_label() const { return webview_label_; }
  ResourceTable& resources() { return resources_; }
  const std::shared_ptr<ChannelHub>& channels() const { return channels_; }

  WindowState state() const;
  void publish(WindowState state);

  // The backend's way to change the title on the main thread.
  void set_title_setter(std::function<void(std::string)> setter);
  void request_title(std::string title);

  // The window is gone: resource ids are closed and channels stop.
  void close();

 private:
  const std::string label_;
  const std::string webview_label_;
  ResourceTable resources_;
  std::shared_ptr<ChannelHub> channels_;
  mutable std::mutex mutex_;
  WindowState state_;
  std::function<void(std::string)> title_setter_;
};

}  // namespace ivz
