/*
 * Connects the page's `check` command to the update check. The constructor registers the commands,
 * start() fills context_ once from the settings, the app and the platform, and each later check
 * reads that context without changing it. A check turns its arguments into CheckOptions, starts
 * the asynchronous work and returns; the reply is sent from the completion callback, or at once
 * when an argument is wrong.
 */
#include "update/updater_service.h"

#include "platform/process.h"
#include "shell/app.h"
#include "update/install_commands.h"

namespace ivz {

// A missing `headers` gives an empty list. Pairs are appended in the order given, so a repeated
// name stays repeated, and one bad pair such as ["B", 2] fails the whole argument.
Result<net::HeaderList> read_header_pairs(const ArgReader& reader, std::string_view command) {
  IVZ_TRY(list, reader.optional<std::vector<nlohmann::json>>("headers"));
  net::HeaderList headers;
  if (!list) return headers;
  for (const auto& pair : *list) {
    // The array and size tests must come first, because indexing a const JSON array past its end
    // is undefined.
    if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string()) {
      return make_error("invalid args `headers` for command `" + std::string(command) +
                        "`: expected a list of [name, value] pairs of strings");
    }
    headers.emplace_back(pair[0].get<std::string>(), pair[1].get<std::string>());
  }
  return headers;
}

Result<CheckOptions> read_check_options(const ArgReader& reader) {
  CheckOptions options;
  IVZ_TRY(headers, read_header_pairs(reader, "check"));
  options.headers = std::move(headers);
  IVZ_TRY(timeout, reader.optional<std::uint64_t>("timeout"));
  if (timeout) options.timeout = std::chrono::milliseconds(*timeout);
  IVZ_TRY(proxy, reader.optional<std::string>("proxy"));
  options.proxy = std::move(proxy);
  IVZ_TRY(target, reader.optional<std::string>("target"));
  options.target = std::move(target);
  return options;
}

UpdaterService::UpdaterService() : UpdaterService(default_install_environment) {}

// The registered handler captures `this`, so the service must stay at its address for as long as
// its commands can be called.
UpdaterService::UpdaterService(InstallEnvironmentFactory install_environment) {
  // The check waits for the network without holding a worker: its steps run
  // as the answers come.
  add_async_command("check", [this](CommandCall call) { check(std::move(call)); });
  add_installation_commands(*this, std::move(install_environment));
}

Result<void> UpdaterService::start(App& app, const nlohmann::json& settings) {
  auto parsed = parse_updater_settings(settings);
  if (!parsed) {
    return make_error("invalid settings of the `updater` plug-in entry: " + parsed.error());
  }
  // Assigned only after a successful parse, so rejected settings leave context_ untouched. The
  // pointee is const because it can be shared beyond this service.
  context_.settings = std::make_shared<const UpdaterSettings>(std::move(parsed).value());
  context_.current_version = app.context().version;
  context_.platform = build_platform_values();
  context_.user_agent = kUpdaterUserAgent;
  context_.client = &net::HttpClient::shared();
  // The installer starts the application again with the same arguments.
  context_.process_args = platform::own_arguments();
  // Holds `app` by reference: the app must outlive every copy of this callback.
  context_.cleanup_before_exit = [&app] { app.cleanup_before_exit(); };
  return {};
}

void UpdaterService::check(CommandCall call) const {
  auto options = read_check_options(call.reader());
  if (!options) return call.reply(options.failure());
  // The call keeps its window, and so the window's table, until it is answered.
  std::shared_ptr<ResourceTable> resources(&call.resources(), [](ResourceTable*) {});
  StepRunner on_workers = [&runtime = call.app().runtime()](std::function<void()> step) {
    runtime.spawn(std::move(step));
  };
  // The callback's copy of `call` matters twice: it carries the reply, and it backs `resources`,
  // whose empty deleter owns nothing.
  start_check_for_update(context_, std::move(options).value(), std::move(resources),
                         std::move(on_workers), [call](Result<nlohmann::ordered_json> info) {
                           if (!info) return call.reply(info.failure());
                           // UpdateInfo reaches the page with its keys in their documented order.
                           call.reply(Reply(std::move(info).value()));
                         });
}

}  // namespace ivz
