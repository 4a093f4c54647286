// The messages between the host and its web-process module
// (shell/gtk/web_process/bytes_module.cpp). A call that carries bytes either
// way travels as one message whose bytes lie in shared memory, where the ipc:
// road would copy them through a request body in one piece or hand a reply to
// script 8 KiB at a time or as Base64 text ("What a large reply costs" in
// docs/performance.md). Both sides include this header; it names WebKit
// nothing, so the module stays a small library of its own.
#pragma once

namespace ivz::gtk {

// Web process to host. Parameters kSharedCallFormat: the command key, the
// bridge key, the calling frame's origin, the content type, the text of the
// body (JSON, or the framed arguments' two lines), and the lengths of the
// byte slices, which lie back to back in the message's one file descriptor
// (none when there are no slices).
inline constexpr const char* kSharedCallMessage = "ivz-call";
inline constexpr const char* kSharedCallFormat = "(sssssat)";

// Host to web process, the reply to a kSharedCallMessage, named
// kSharedReplyMessage. Parameters
// kSharedReplyFormat: the status (200, or 400 with the error as the text),
// the content type, the channel marks, the text of a JSON or error reply. A
// byte reply's bytes are the whole of the message's one file descriptor.
inline constexpr const char* kSharedReplyMessage = "ivz-reply";
inline constexpr const char* kSharedReplyFormat = "(qsss)";

// What the host and the module must agree on, handed to the module at
// start-up with the app's origin (kModuleStartFormat). A module that finds
// another (one a package update put in place under a running client) offers
// the page nothing, and every call takes the ipc: road. Change it with the
// meaning of any message.
inline constexpr const char* kSharedBytesProtocol = "ivz-call(sssssat) ivz-reply(qsss) 1";
inline constexpr const char* kModuleStartFormat = "(ss)";  // origin, protocol

}  // namespace ivz::gtk
