/*
 * Answers the page's calls about the application, its resources and the calling window. Each group
 * registers its handlers in its constructor, and core_command_groups hands the groups over under
 * the owner names that calls use. The command bridge has already passed the access check when it
 * runs a handler from here; the handler reads app or window state through the call and returns a
 * JSON reply or an error. The caller setting is no promise about the thread: a call whose body
 * exceeds 64 KiB runs on a worker.
 */
#include "shell/core_commands.h"

#include "shell/command_call.h"

namespace ivz {
namespace {

// The shell's own commands answer from state the app already holds, so they
// run where the call arrives.
constexpr auto kOnCaller = Service::RunOn::caller;

nlohmann::json size_json(PhysicalSize size) {
  return {{"width", size.width}, {"height", size.height}};
}

class AppGroup : public Service {
 public:
  AppGroup() {
    add_command(
        "version",
        [](const CommandCall& call) -> CommandResult {
          return Reply(nlohmann::json(call.app().context().package.version));
        },
        kOnCaller);
    add_command(
        "name",
        [](const CommandCall& call) -> CommandResult {
          return Reply(nlohmann::json(call.app().context().package.product_name));
        },
        kOnCaller);
    add_command(
        "identifier",
        [](const CommandCall& call) -> CommandResult {
          return Reply(nlohmann::json(call.app().config().identifier));
        },
        kOnCaller);
    add_command(
        "bundle_type",
        [](const CommandCall& call) -> CommandResult {
          // An unset bundle type is an answer, not an error: the page receives JSON null.
          const auto& kind = call.app().bundle_type();
          return Reply(kind ? nlohmann::json(*kind) : nlohmann::json());
        },
        kOnCaller);
  }
};

class ResourcesGroup : public Service {
 public:
  ResourcesGroup() {
    add_command("close", [](const CommandCall& call) -> CommandResult {
      // Either macro returns early with its error, so without a usable rid nothing is closed, and
      // a failed close is reported instead of null.
      IVZ_TRY(rid, call.reader().required<ResourceId>("rid"));
      IVZ_TRY_VOID(call.resources().close(rid));
      return Reply(nlohmann::json());
    }, kOnCaller);
  }
};

using StateQuery = nlohmann::json (*)(const WindowState&);

// The queries differ only in the field they pick, so one table feeds one loop: the entry
// "is_focused" becomes a command that replies with s.focused.
class WindowGroup : public Service {
 public:
  WindowGroup() {
    static constexpr std::pair<const char*, StateQuery> kQueries[] = {
        {"title", [](const WindowState& s) { return nlohmann::json(s.title); }},
        {"inner_size", [](const WindowState& s) { return size_json(s.inner_size); }},
        {"outer_size", [](const WindowState& s) { return size_json(s.outer_size); }},
        {"scale_factor", [](const WindowState& s) { return nlohmann::json(s.scale_factor); }},
        {"is_maximized", [](const WindowState& s) { return nlohmann::json(s.maximized); }},
        {"is_focused", [](const WindowState& s) { return nlohmann::json(s.focused); }},
        {"is_visible", [](const WindowState& s) { return nlohmann::json(s.visible); }},
        {"is_resizable", [](const WindowState& s) { return nlohmann::json(s.resizable); }},
    };
    for (const auto& entry : kQueries) {
      add_command(
          entry.first,
          [query = entry.second](const CommandCall& call) -> CommandResult {
            // Reads the state the window last published, so no toolkit call is made from whichever
            // thread runs the handler.
            return Reply(query(call.window().state()));
          },
          kOnCaller);
    }
    add_command(
        "get_all_windows",
        [](const CommandCall& call) -> CommandResult {
          return Reply(nlohmann::json(call.app().window_labels()));
        },
        kOnCaller);
    // Present so that the grant table, not a missing handler, decides.
    add_command("set_title", [](const CommandCall& call) -> CommandResult {
      IVZ_TRY(title, call.reader().required<std::string>("value"));
      // The null reply means the title was requested, not that it has changed: the GTK window
      // applies it in a task on the main thread.
      call.window().request_title(std::move(title));
      return Reply(nlohmann::json());
    }, kOnCaller);
  }
};

}  // namespace

// Each name is the owner part of a command key: "plugin:window|title" leads to the "title" handler
// of WindowGroup.
ServiceList core_command_groups() {
  ServiceList groups;
  groups.emplace_back("app", std::make_unique<AppGroup>());
  groups.emplace_back("resources", std::make_unique<ResourcesGroup>());
  groups.emplace_back("window", std::make_unique<WindowGroup>());
  return groups;
}

}  // namespace ivz
