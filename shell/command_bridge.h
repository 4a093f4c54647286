// The command bridge: every call from the page passes the caller checks, the
// per-process key and the access check, in that order, before its handler is
// looked up and run on the task runtime. A refused call never reaches a
// handler.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shell/call_body.h"
#include "shell/channel.h"
#include "shell/service.h"
#include "shell/window.h"

namespace ivz {

class App;

// One call as the transport received it.
struct IpcCall {
  std::string command;  // "plugin:app|version"
  std::string key;      // the per-process key the caller presented
  std::string origin;   // the request's Origin header
  // "application/octet-stream" for raw bytes, kArgsWithBytesType for JSON
  // with byte slices, else JSON.
  std::string content_type;
  // The transport reads at most kMaxArgumentBytes and one byte more; the
  // bridge parses it on a worker, so a large body never holds up the window.
  CallBody body;
};

struct IpcReply {
  CommandResult result;
  // For every channel named in the arguments, how many messages it had been
  // sent when the command replied; the page resolves the reply after those.
  std::vector<ChannelMark> marks;
};

class CommandBridge {
 public:
  explicit CommandBridge(App& app);

  // `window` is the window whose web view made the call, null when the call
  // came from a web view the shell does not own. `done` runs exactly once:
  // on the calling thread when the caller or the access check refuses the
  // call, else on a worker (unreadable arguments) or the thread that replied.
  void handle(IpcCall call, std::shared_ptr<WindowContext> window,
              std::function<void(IpcReply)> done);

 private:
  App& app_;
};

std::string refusal_text(std::string_view command);

}  // namespace ivz
