// The state one command call shares between its copies; made by the command
// bridge (and by tests that drive a handler directly).
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "shell/byte_slices.h"
#include "shell/service.h"
#include "shell/window.h"

namespace ivz {

struct CommandCall::Shared {
  std::string command;
  std::string name;
  nlohmann::json args = nlohmann::json::object();
  Bytes raw_body;
  bool has_raw_body = false;
  ByteSlices slices;  // taken out by the handler thread only
  CommandScopes scopes;
  App* app = nullptr;
  std::shared_ptr<WindowContext> window;
  std::function<void(CommandResult)> on_reply;
  std::atomic<bool> replied{false};

  ~Shared();
};

// The command name after "|" of "plugin:<owner>|<name>", and the owner.
struct CommandKey {
  std::string owner;
  std::string name;
};
std::optional<CommandKey> split_command_key(std::string_view key);

}  // namespace ivz
