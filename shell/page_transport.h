// The page side of the command bridge: one document-start script, injected
// into the main frame of the app's own origin, that defines the low-level
// transport `window.__ivz` and holds the per-process key in a closure.
#pragma once

#include <string>
#include <string_view>

namespace ivz {

// Calls are POSTed to kIpcCallBase + the percent-encoded command key.
inline constexpr std::string_view kIpcCallBase = "ipc://localhost/";
inline constexpr std::string_view kKeyHeader = "Ivz-Key";
inline constexpr std::string_view kChannelsHeader = "Ivz-Channels";

std::string page_transport_script(std::string_view bridge_key);

// "3=5,4=0": channel 3 had been sent 5 messages, channel 4 none.
std::string format_channel_marks_header(const struct IpcReply& reply);

}  // namespace ivz
