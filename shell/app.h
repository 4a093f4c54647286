// The one application object of the process: the context, the host services
// in registration order, the task runtime, the command bridge, the open
// windows and the exit hooks. Built by AppBuilder; run by a backend.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/task_runtime.h"
#include "shell/app_context.h"
#include "shell/service.h"
#include "shell/window.h"

namespace ivz {

class CommandBridge;

using ServiceList = std::vector<std::pair<std::string, std::unique_ptr<Service>>>;
// Shows why the client cannot start to the person who started it.
using StartFailureNotice = std::function<void(const std::string& reason)>;

class App {
 public:
  App(AppContext context, ServiceList services, std::string bridge_key,
      std::optional<std::string> bundle_type, StartFailureNotice start_failure_notice = {});
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  const AppContext& context() const { return context_; }
  const AppConfig& config() const { return context_.config; }
  const std::string& origin() const { return origin_; }
  // <local data folder>/<identifier>; the web view's profile and the cookie file.
  const std::filesystem::path& data_directory() const { return data_directory_; }
  const std::optional<std::string>& bundle_type() const { return bundle_type_; }
  TaskRuntime& runtime() { return runtime_; }
  CommandBridge& bridge() { return *bridge_; }
  // Only for the page-side script the backend injects.
  const std::string& bridge_key() const { return bridge_key_; }

  // Runs the start-up hooks in registration order; a failure is fatal.
  void start_services();
  // A start-up failure that ends the process: shown to the user through the
  // builder's notice (a native dialog), then reported and fatal.
  [[noreturn]] void fail_start(const std::string& reason);
  // The owner of a command: one of the shell's own groups, else a service.
  const Service* find_owner(std::string_view owner) const;
  // Every owner find_owner() knows: the shell's own groups, then the services.
  std::vector<std::string> owner_names() const;
  std::vector<std::string> service_names() const;

  std::shared_ptr<WindowContext> add_window(std::string label, std::string webview_label,
                                            std::function<void()> wake_channels);
  // Closes the window's resource ids and channels and forgets it.
  void remove_window(std::string_view label);
  std::shared_ptr<WindowContext> find_window(std::string_view label) const;
  std::vector<std::string> window_labels() const;

  // Hooks run once, in the order added, when the loop has ended (or from
  // cleanup_before_exit); a hook may wait (the cookie jar waits for its save).
  void on_exit(std::function<void()> hook);
  void run_exit_hooks();
  // The shell's own clean-up before a service ends the process itself (the
  // updater before it starts an installer): the exit hooks, run now.
  void cleanup_before_exit() { run_exit_hooks(); }

 private:
  AppContext context_;
  std::string origin_;
  std::filesystem::path data_directory_;
  std::optional<std::string> bundle_type_;
  StartFailureNotice start_failure_notice_;
  ServiceList services_;
  ServiceList core_groups_;
  std::string bridge_key_;
  TaskRuntime runtime_;
  std::unique_ptr<CommandBridge> bridge_;

  mutable std::mutex windows_mutex_;
  std::vector<std::shared_ptr<WindowContext>> windows_;

  std::mutex exit_mutex_;
  std::vector<std::function<void()>> exit_hooks_;
  bool exit_hooks_ran_ = false;
};

class AppBuilder {
 public:
  // The shell's defaults, among them a fresh per-process bridge key.
  AppBuilder();

  // Registering a name again removes the earlier entry and appends the new one.
  AppBuilder& register_service(std::string name, std::unique_ptr<Service> service);
  // The package kind the executable was shipped in (answered by
  // plugin:app|bundle_type); none by default.
  AppBuilder& bundle_type(std::optional<std::string> kind);
  // How a start-up failure is shown besides the fatal report; by default only
  // the report on standard error.
  AppBuilder& start_failure_notice(StartFailureNotice notice);

  std::vector<std::string> service_names() const;
  std::unique_ptr<App> build(AppContext context);

 private:
  ServiceList services_;
  std::optional<std::string> bundle_type_;
  std::string bridge_key_;
  StartFailureNotice start_failure_notice_;
};

}  // namespace ivz
