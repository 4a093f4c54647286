/*
 * Gives handlers their view of a call and keeps each service's table of named handlers.
 * add_command wraps a handler that returns its result into one that passes it to reply, so the
 * table holds a single kind. Copies of a call share one state, whose `replied` flag lets a single
 * answer through.
 */
#include "shell/service.h"

#include "shell/command_call.h"

namespace ivz {

CommandCall::Shared::~Shared() {
  // exchange returns the flag's former value, so this answers only if reply has not. An empty
  // on_reply is skipped here, but reply calls it untested, so it must be set before a handler can
  // answer.
  if (!replied.exchange(true) && on_reply) {
    on_reply(make_error("Command " + command + " ended without a reply"));
  }
}

std::optional<CommandKey> split_command_key(std::string_view key) {
  constexpr std::string_view prefix = "plugin:";
  if (!key.starts_with(prefix)) return std::nullopt;
  key.remove_prefix(prefix.size());
  const auto bar = key.find('|');
  // Both parts must be non-empty: "plugin:|version" and "plugin:app|" give nothing. Only the first
  // bar splits, so a later one stays in the name.
  if (bar == std::string_view::npos || bar == 0 || bar + 1 == key.size()) return std::nullopt;
  return CommandKey{std::string(key.substr(0, bar)), std::string(key.substr(bar + 1))};
}

const std::string& CommandCall::command() const { return shared_->command; }
std::string_view CommandCall::name() const { return shared_->name; }
const nlohmann::json& CommandCall::args() const { return shared_->args; }
bool CommandCall::has_raw_body() const { return shared_->has_raw_body; }
const Bytes& CommandCall::raw_body() const { return shared_->raw_body; }
Result<std::optional<SharedBytes>> CommandCall::take_bytes(const nlohmann::json& value) const {
  return shared_->slices.take(value);
}
const CommandScopes& CommandCall::scopes() const { return shared_->scopes; }
App& CommandCall::app() const { return *shared_->app; }
WindowContext& CommandCall::window() const { return *shared_->window; }
ResourceTable& CommandCall::resources() const { return shared_->window->resources(); }

Result<Channel> CommandCall::channel(std::string_view key) const {
  IVZ_TRY(value, reader().required<nlohmann::json>(key));
  const auto id = parse_channel_reference(value);
  if (!id) {
    return make_error("invalid args `" + std::string(key) + "` for command `" + shared_->name +
                      "`: expected a channel reference \"__CHANNEL__:<id>\"");
  }
  return Channel(shared_->window->channels(), *id);
}

void CommandCall::reply(CommandResult result) const {
  // When two threads reply at once, one sees false and goes on; the other's result is dropped.
  if (shared_->replied.exchange(true)) return;
  shared_->on_reply(std::move(result));
}

Result<void> Service::start(App&, const nlohmann::json&) { return {}; }

const Service::Command* Service::find_command(std::string_view name) const {
  const auto it = commands_.find(name);
  return it == commands_.end() ? nullptr : &it->second;
}

std::vector<std::string> Service::command_names() const {
  std::vector<std::string> names;
  for (const auto& [name, handler] : commands_) names.push_back(name);
  return names;
}

void Service::add_command(std::string name, SyncHandler handler, RunOn run_on) {
  add_async_command(
      std::move(name),
      [handler = std::move(handler)](CommandCall call) { call.reply(handler(call)); }, run_on);
}

void Service::add_async_command(std::string name, Handler handler, RunOn run_on) {
  // Registering a name again replaces its earlier handler.
  commands_.insert_or_assign(std::move(name), Command{std::move(handler), run_on});
}

}  // namespace ivz
