#include "shell/command_bridge.h"

#include <exception>

#include "shell/app.h"
#include "shell/args.h"
#include "shell/bridge_key.h"
#include "shell/command_call.h"
#include "shell/framed_args.h"

namespace ivz {
namespace {

constexpr std::string_view kBytesType = "application/octet-stream";

// Arguments up to this size are parsed on the calling thread for a command
// that runs there; larger ones go to a worker with the command.
constexpr std::size_t kCallerArgumentBytes = 64 * 1024;

void refuse(const std::function<void(IpcReply)>& done, std::string text) {
  done(IpcReply{make_error(std::move(text)), {}});
}

// The handler that answers an allowed command, or the text saying why none does.
Result<const Service::Command*> find_handler(const App& app, std::string_view command) {
  const auto key = split_command_key(command);
  if (!key) return make_error("Command " + std::string(command) + " not found");
  const auto* owner = app.find_owner(key->owner);
  if (!owner) {
    return make_error("Command " + std::string(command) + " not found: no plugin named " +
                      key->owner);
  }
  const auto* handler = owner->find_command(key->name);
  if (!handler) return make_error("Command " + std::string(command) + " not found");
  return handler;
}

// A large body is parsed on a worker, without holding up the window.
// The body's blocks are joined (or split into slices) here, not where they
// were read.
Result<void> read_arguments(IpcCall& call, CommandCall::Shared& shared) {
  if (call.content_type.starts_with(kBytesType)) {
    if (call.body.size() > kMaxArgumentBytes) return oversized_body_error(shared.name);
    shared.raw_body = call.body.take_all();
    shared.has_raw_body = true;
    return {};
  }
  if (call.content_type.starts_with(kArgsWithBytesType)) {
    if (call.body.size() > kMaxArgumentBytes) return oversized_body_error(shared.name);
    IVZ_TRY(framed, read_framed_args(shared.name, std::move(call.body)));
    shared.args = std::move(framed.args);
    shared.slices = std::move(framed.slices);
    return {};
  }
  if (call.body.empty()) return {};
  const Bytes body = call.body.take_all();
  const std::string_view text(reinterpret_cast<const char*>(body.data()), body.size());
  IVZ_TRY(parsed, parse_arguments(shared.name, text));
  shared.args = std::move(parsed);
  return {};
}

bool runs_on_caller(const Service::Command& command, const IpcCall& call) {
  return command.run_on == Service::RunOn::caller && call.body.size() <= kCallerArgumentBytes;
}

void run_handler(const Service::Handler& handler, const CommandCall& call) {
  try {
    handler(call);
  } catch (const std::exception& error) {
    // Handlers answer errors as values; this only keeps a slip from
    // ending the process.
    call.reply(make_error(error.what()));
  }
}

std::vector<ChannelMark> channel_marks(const std::vector<ChannelId>& channels,
                                       const ChannelHub& hub) {
  std::vector<ChannelMark> marks;
  for (const auto id : channels) marks.push_back({id, hub.sent(id)});
  return marks;
}

}  // namespace

std::string refusal_text(std::string_view command) {
  return "Command " + std::string(command) + " not allowed by ACL";
}

CommandBridge::CommandBridge(App& app) : app_(app) {}

void CommandBridge::handle(IpcCall call, std::shared_ptr<WindowContext> window,
                           std::function<void(IpcReply)> done) {
  // Only the shell's own web views, showing the app's own page, may call.
  if (!window || call.origin != app_.origin()) return refuse(done, refusal_text(call.command));
  if (!bridge_key_matches(app_.bridge_key(), call.key)) {
    return refuse(done, "Command " + call.command + " refused: missing or invalid bridge key");
  }
  auto decision = check_access(app_.context().grants, call.command,
                               CallOrigin{window->label(), window->webview_label(), call.origin},
                               app_.origin());
  if (!decision.allowed) return refuse(done, std::move(decision.refusal));

  const auto handler = find_handler(app_, call.command);
  if (!handler) return refuse(done, handler.error());

  auto shared = std::make_shared<CommandCall::Shared>();
  shared->command = call.command;
  shared->name = split_command_key(call.command)->name;
  shared->scopes = std::move(decision.scopes);
  shared->app = &app_;
  shared->window = std::move(window);

  const bool on_caller = runs_on_caller(**handler, call);
  auto run = [handler = &(*handler)->handler, shared = std::move(shared), call = std::move(call),
              done = std::move(done)]() mutable {
    if (auto read = read_arguments(call, *shared); !read) return refuse(done, read.error());
    shared->on_reply = [done = std::move(done), channels = channels_in_args(shared->args),
                        hub = shared->window->channels()](CommandResult result) {
      auto marks = channel_marks(channels, *hub);
      done(IpcReply{std::move(result), std::move(marks)});
    };
    run_handler(*handler, CommandCall(std::move(shared)));
  };
  if (on_caller) return run();
  app_.runtime().spawn(std::move(run));
}

}  // namespace ivz
