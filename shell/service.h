// The interface between the shell and the host services (and the shell's own
// command groups): a service has a start-up hook and named commands. A command
// runs on the task runtime, or on the thread that received the call when it
// is one of the quick kind, reads its arguments, its scopes, the calling
// window's resource table and channels, and replies once with a JSON value, a
// byte buffer or one plain error text.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/result.h"
#include "base/shared_bytes.h"
#include "host/access_check.h"
#include "shell/args.h"
#include "shell/channel.h"
#include "shell/resource_table.h"

namespace ivz {

class App;
class WindowContext;

using Bytes = std::vector<std::uint8_t>;
// A JSON value, an ordered JSON value (for records whose key order is part
// of what the page receives), or a byte buffer.
using Reply = std::variant<nlohmann::json, nlohmann::ordered_json, Bytes>;
using CommandResult = Result<Reply>;

// One call of a command. Copies share the call; the first reply() wins. A call
// whose last copy goes away unanswered is rejected, so the page never waits
// forever on a handler that forgot to answer.
class CommandCall {
 public:
  struct Shared;
  explicit CommandCall(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}

  const std::string& command() const;  // the full key, "plugin:app|version"
  std::string_view name() const;       // "version"
  // The argument object; an empty object when the page sent raw bytes.
  const nlohmann::json& args() const;
  bool has_raw_body() const;
  const Bytes& raw_body() const;
  // The bytes `value` names when it is a byte placeholder, moved out of the
  // call (a call carries them only when the page sent them beside its JSON);
  // nothing when it is no placeholder. The error says why, to follow the
  // name of the argument that held it.
  Result<std::optional<SharedBytes>> take_bytes(const nlohmann::json& value) const;
  ArgReader reader() const { return ArgReader(name(), args()); }

  const CommandScopes& scopes() const;
  App& app() const;
  WindowContext& window() const;
  ResourceTable& resources() const;
  // The channel the page passed under `key`.
  Result<Channel> channel(std::string_view key) const;

  void reply(CommandResult result) const;

 private:
  std::shared_ptr<Shared> shared_;
};

class Service {
 public:
  using Handler = std::function<void(CommandCall)>;
  using SyncHandler = std::function<CommandResult(const CommandCall&)>;

  // Where the bridge runs a command's handler. `worker`: on the task runtime.
  // `caller`: on the thread that received the call (the window's main loop)
  // when the arguments are small, which spares a small command two thread
  // hops; only for handlers that never wait and whose work is bounded by
  // their arguments, since the window waits while they run.
  enum class RunOn { worker, caller };

  struct Command {
    Handler handler;
    RunOn run_on = RunOn::worker;
  };

  virtual ~Service() = default;

  // Runs once, in registration order, before the window opens. `settings` is
  // the service's entry of the plug-in settings (null when it has none). A
  // failure stops the start-up with a fatal report.
  virtual Result<void> start(App& app, const nlohmann::json& settings);

  const Command* find_command(std::string_view name) const;
  std::vector<std::string> command_names() const;

 protected:
  // A handler that answers before it returns.
  void add_command(std::string name, SyncHandler handler, RunOn run_on = RunOn::worker);
  // A handler that answers later through CommandCall::reply, from any thread
  // (for work that waits on the network without holding a worker).
  void add_async_command(std::string name, Handler handler, RunOn run_on = RunOn::worker);

 private:
  std::map<std::string, Command, std::less<>> commands_;
};

}  // namespace ivz
