// The host's side of the calls the web-process module carries
// (shared_bytes_messages.h): each goes through the same bridge, with the same
// checks, as an ipc: request, and its reply goes back as the message's reply.
#pragma once

#include <webkit2/webkit2.h>

namespace ivz::gtk {

struct ShellState;

// Hears the module's calls from `view`, which must be one of the shell's.
void answer_shared_calls(ShellState& shell, WebKitWebView* view);

}  // namespace ivz::gtk
