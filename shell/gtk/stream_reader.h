// Reads a GIO input stream to its end, or to a limit, without blocking the
// main loop: what the stream already holds of a small body is taken at once,
// and anything more with the stream's asynchronous reads, each answered on
// the main loop, so a large body never freezes the window and the stream is
// only ever used from the main thread. The bytes gather in blocks of at most
// 1 MiB, each filled before the next is made: nothing already read is ever
// moved, and past the small first block the body holds at most one block of
// unused room.
#pragma once

#include <gio/gio.h>

#include <cstddef>
#include <functional>

#include "shell/call_body.h"

namespace ivz::gtk {

// Reads at most `max_bytes`, then calls `done` once with them, on the calling
// (main) thread: at once when the body was whole and small, else later from
// the main loop. A read that fails ends the body there. Takes its own
// reference to `stream`.
void read_stream(GInputStream* stream, std::size_t max_bytes, std::function<void(CallBody)> done);

}  // namespace ivz::gtk
