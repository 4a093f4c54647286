/*
 * Carries the program from set-up to exit. AppBuilder gathers services and options, build() moves
 * them into an App, and start_services() hands each service its own part of the configuration.
 * Command owners are found by name, the shell's own groups before the services. The window list
 * and the exit hooks each have a mutex, and closing a window or running the hooks happens after
 * that mutex is released.
 */
#include "shell/app.h"

#include <algorithm>

#include "base/check.h"
#include "shell/bridge_key.h"
#include "shell/command_bridge.h"
#include "shell/core_commands.h"
#include "shell/data_directory.h"

namespace ivz {

// Members are initialised in the order the header declares them, so context_ is ready when
// data_directory_ reads it. bridge_ receives this App before the window list and the exit hooks
// exist, so its constructor must not use them.
App::App(AppContext context, ServiceList services, std::string bridge_key,
         std::optional<std::string> bundle_type, StartFailureNotice start_failure_notice)
    : context_(std::move(context)),
      origin_(kAppOrigin),
      data_directory_(app_data_directory(context_.config.identifier)),
      bundle_type_(std::move(bundle_type)),
      start_failure_notice_(std::move(start_failure_notice)),
      services_(std::move(services)),
      core_groups_(core_command_groups()),
      bridge_key_(std::move(bridge_key)),
      bridge_(std::make_unique<CommandBridge>(*this)) {}

// Defined here, where CommandBridge is a complete type; the header only declares it, and
// unique_ptr needs the full type to delete it.
App::~App() = default;

void App::start_services() {
  for (auto& [name, service] : services_) {
    const auto& plugins = context_.config.plugins;
    const auto it = plugins.is_object() ? plugins.find(name) : plugins.end();
    // A service with no entry under its name is started with a null JSON value.
    const nlohmann::json settings = it != plugins.end() ? *it : nlohmann::json();
    const auto started = service->start(*this, settings);
    if (!started) fail_start("service " + name + " failed to start: " + started.error());
  }
}

void App::fail_start(const std::string& reason) {
  // The notice comes first because the fatal report does not return.
  if (start_failure_notice_) start_failure_notice_(reason);
  IVZ_FATAL(reason);
}

const Service* App::find_owner(std::string_view owner) const {
  for (const auto* list : {&core_groups_, &services_}) {
    for (const auto& [name, service] : *list) {
      if (name == owner) return service.get();
    }
  }
  return nullptr;
}

std::vector<std::string> App::owner_names() const {
  std::vector<std::string> names;
  for (const auto* list : {&core_groups_, &services_}) {
    for (const auto& [name, service] : *list) names.push_back(name);
  }
  return names;
}

std::vector<std::string> App::service_names() const {
  std::vector<std::string> names;
  for (const auto& [name, service] : services_) names.push_back(name);
  return names;
}

std::shared_ptr<WindowContext> App::add_window(std::string label, std::string webview_label,
                                               std::function<void()> wake_channels) {
  auto window = std::make_shared<WindowContext>(std::move(label), std::move(webview_label),
                                                std::move(wake_channels));
  std::lock_guard lock(windows_mutex_);
  // Checked under the lock that also covers the insertion, so two threads cannot both add one
  // label.
  IVZ_CHECK(std::none_of(windows_.begin(), windows_.end(),
                         [&](const auto& w) { return w->label() == window->label(); }),
            "a window label is used twice");
  windows_.push_back(window);
  return window;
}

void App::remove_window(std::string_view label) {
  std::shared_ptr<WindowContext> removed;
  {
    std::lock_guard lock(windows_mutex_);
    const auto it = std::find_if(windows_.begin(), windows_.end(),
                                 [&](const auto& w) { return w->label() == label; });
    if (it == windows_.end()) return;
    removed = std::move(*it);
    windows_.erase(it);
  }
  // Called without the lock: windows_mutex_ is not recursive, and a close that reached back into
  // the window list would deadlock.
  removed->close();
}

std::shared_ptr<WindowContext> App::find_window(std::string_view label) const {
  std::lock_guard lock(windows_mutex_);
  for (const auto& window : windows_) {
    if (window->label() == label) return window;
  }
  return nullptr;
}

std::vector<std::string> App::window_labels() const {
  std::lock_guard lock(windows_mutex_);
  std::vector<std::string> labels;
  for (const auto& window : windows_) labels.push_back(window->label());
  return labels;
}

void App::on_exit(std::function<void()> hook) {
  std::lock_guard lock(exit_mutex_);
  exit_hooks_.push_back(std::move(hook));
}

void App::run_exit_hooks() {
  std::vector<std::function<void()>> hooks;
  {
    std::lock_guard lock(exit_mutex_);
    if (exit_hooks_ran_) return;
    // Set before the hooks run, so a hook that calls run_exit_hooks() again returns at once
    // instead of looping.
    exit_hooks_ran_ = true;
    hooks.swap(exit_hooks_);
  }
  for (auto& hook : hooks) hook();
}

AppBuilder::AppBuilder() : bridge_key_(generate_bridge_key()) {}

AppBuilder& AppBuilder::register_service(std::string name, std::unique_ptr<Service> service) {
  IVZ_CHECK(service != nullptr, "registering a null service");
  // Has to run before name is moved from. Registering a, b and a again leaves the order b, a.
  std::erase_if(services_, [&](const auto& entry) { return entry.first == name; });
  services_.emplace_back(std::move(name), std::move(service));
  return *this;
}

AppBuilder& AppBuilder::bundle_type(std::optional<std::string> kind) {
  bundle_type_ = std::move(kind);
  return *this;
}

AppBuilder& AppBuilder::start_failure_notice(StartFailureNotice notice) {
  start_failure_notice_ = std::move(notice);
  return *this;
}

std::vector<std::string> AppBuilder::service_names() const {
  std::vector<std::string> names;
  for (const auto& [name, service] : services_) names.push_back(name);
  return names;
}

std::unique_ptr<App> AppBuilder::build(AppContext context) {
  // Moves the services and the key out of the builder, so a builder serves for one build() only.
  return std::make_unique<App>(std::move(context), std::move(services_), std::move(bridge_key_),
                               std::move(bundle_type_), std::move(start_failure_notice_));
}

}  // namespace ivz
