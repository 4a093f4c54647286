// The page side of the command bridge: one document-start script, injected
// into the main frame of the app's own origin, that defines the low-level
// transport `window.__ivz` and holds the per-process key in a closure.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

namespace ivz {

// Calls are POSTed to kIpcCallBase + the percent-encoded command key.
inline constexpr std::string_view kIpcCallBase = "ipc://localhost/";
inline constexpr std::string_view kKeyHeader = "Ivz-Key";
inline constexpr std::string_view kChannelsHeader = "Ivz-Channels";
// A call whose byte reply may come as a pushed piece names the piece's id in
// this header; the ipc: answer is then empty, of type kPushedType, and comes
// after the page has taken the piece.
inline constexpr std::string_view kPushHeader = "Ivz-Push";
inline constexpr std::string_view kPushedType = "application/vnd.ivz.pushed";
// A byte reply shorter than this goes as the answer's body even when the call
// allows a push: a few 8 KiB reads cost less than the page function's call.
inline constexpr std::size_t kMinPushedBytes = 64 * 1024;

// The name under which the web process's module, where it is loaded, gives
// the transport script its function for calls with bytes
// (shell/gtk/shared_bytes_messages.h); the script takes it off the window
// before any page script runs.
inline constexpr std::string_view kSharedBytesGlobal = "__ivzSharedBytes";

std::string page_transport_script(std::string_view bridge_key);

// "3=5,4=0": channel 3 had been sent 5 messages, channel 4 none.
std::string format_channel_marks_header(const struct IpcReply& reply);

// How a reply crosses to the page, on either road: 200 with JSON text or
// bytes, 400 with an error's text. A byte reply has no text here: its bytes
// cross on their own.
struct ReplyShape {
  unsigned status = 200;
  std::string_view type;
  std::string text;
};
inline constexpr std::string_view kErrorType = "text/plain; charset=utf-8";
inline constexpr std::string_view kBytesReplyType = "application/octet-stream";
inline constexpr std::string_view kLostReplyText = "The host's reply did not reach the page";

ReplyShape reply_shape(const struct IpcReply& reply);
inline ReplyShape failed_reply_shape(std::string text) {
  return {400, kErrorType, std::move(text)};
}

}  // namespace ivz
