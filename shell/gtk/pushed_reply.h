// Hands a command's byte reply to page script in one message, as Base64 text
// given to `window.__ivz.takePiece(id, text)`, instead of as the body of the
// ipc: answer. WebKit reads a custom-scheme answer in 8 KiB reads, one turn of
// the main loop and one message to the web process each; one call of a page
// function moves a whole reply (about 1 MiB) at half the CPU per byte
// (docs/performance.md, "What a large reply costs").
#pragma once

#include <webkit2/webkit2.h>

#include <cstdint>
#include <functional>
#include <vector>

namespace ivz::gtk {

// Calls `done(true)` on the main thread once the page holds the bytes under
// `piece`, or `done(false)` when they did not reach it (the page went away).
void push_reply_to_page(WebKitWebView* view, std::uint64_t piece,
                        const std::vector<std::uint8_t>& bytes, std::function<void(bool)> done);

}  // namespace ivz::gtk
