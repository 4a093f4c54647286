// One window of the configuration with its web view: made from its
// WindowSpec, it publishes its state for the window queries and delivers the
// channel messages of its hub to the page.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>

#include "host/app_config.h"
#include "shell/window.h"

namespace ivz::gtk {

struct ShellState;

class BrowserWindow {
 public:
  BrowserWindow(ShellState& shell, const WindowSpec& spec);
  BrowserWindow(const BrowserWindow&) = delete;
  BrowserWindow& operator=(const BrowserWindow&) = delete;

  WebKitWebView* view() const { return view_; }
  const std::shared_ptr<WindowContext>& context() const { return context_; }
  bool is_open() const { return window_ != nullptr; }

  // Shows the window; its page was asked for when the view was made.
  void open();
  // Opens the configured page (again).
  void load_page();
  void close();
  // Raises the open window and gives it the focus (a later start of the
  // client hands over to this one).
  void present();

 private:
  WebKitWebView* create_view();
  void create_window();
  void publish_state();
  void deliver_channel_messages();
  void on_destroyed();

  ShellState& shell_;
  const WindowSpec spec_;
  std::shared_ptr<WindowContext> context_;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
};

}  // namespace ivz::gtk
