// The backend's state for one run: the web context, the app-scheme responder
// and the open browser windows.
#pragma once

#include <webkit2/webkit2.h>

#include <memory>
#include <vector>

#include "host/app_scheme.h"
#include "shell/app.h"

namespace ivz::gtk {

class BrowserWindow;

struct ShellState {
  explicit ShellState(App& app);
  ~ShellState();

  App& app;
  AppSchemeResponder responder;
  WebKitWebContext* web_context = nullptr;
  std::vector<std::unique_ptr<BrowserWindow>> windows;

  // The window of the web view that made a request; null for a view the
  // shell does not own (or one whose window is already gone).
  std::shared_ptr<WindowContext> window_of(WebKitWebView* view) const;
  void window_closed();
};

}  // namespace ivz::gtk
