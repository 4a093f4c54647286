/*
 * Builds the JavaScript that gives the page `window.__ivz`, and puts a command's reply into the
 * form that script reads back. The script is a template whose @NAME@ placeholders
 * page_transport_script fills with the bridge key and the shared constants, so page and host spell
 * headers and types alike. In the page, invoke encodes the arguments, sends them through the
 * shared-memory function or by fetch, then holds the reply until the channels have caught up. On
 * the host, reply_shape picks status, type and text, and format_channel_marks_header writes the
 * counts that parseMarks takes apart.
 */
#include "shell/page_transport.h"

#include <type_traits>
#include <variant>

#include "shell/command_bridge.h"
#include "shell/framed_args.h"

namespace ivz {
namespace {

// `invoke(command, args)` resolves with the JSON value or an ArrayBuffer and
// rejects with the error text. Channel messages arrive through
// `deliver(id, index, message)`, possibly out of order with the replies; they
// are handed over strictly in index order, and a reply waits until the
// messages its command sent before replying have been handed over.
constexpr std::string_view kScript = R"JS((() => {
  "use strict";
  const key = "@KEY@";
  const base = "@BASE@";
  const channels = new Map();
  const waiting = [];
  let nextChannel = 1;
  // Byte replies the host pushed (see takePiece), by the piece id their call
  // named; each is taken by its call's answer, which the host sends after.
  const pieces = new Map();
  let nextPiece = 1;
  // The web process's module, where it is loaded, carries calls with bytes
  // either way through shared memory; taken off the window before any page
  // script runs.
  const shared = window["@SHARED_GLOBAL@"];
  delete window["@SHARED_GLOBAL@"];

  const settled = (marks) =>
    marks.every(([id, sent]) => {
      const channel = channels.get(id);
      return channel === undefined || channel.next >= sent;
    });

  const wake = () => {
    for (let i = 0; i < waiting.length; ) {
      if (settled(waiting[i].marks)) waiting.splice(i, 1)[0].resolve();
      else i += 1;
    }
  };

  const afterMessages = (marks) =>
    settled(marks) ? Promise.resolve() : new Promise((resolve) => waiting.push({ marks, resolve }));

  const parseMarks = (text) =>
    (text || "")
      .split(",")
      .filter((part) => part.includes("="))
      .map((part) => part.split("=").map(Number));

  const deliver = (id, index, message) => {
    const channel = channels.get(id);
    if (channel === undefined) return;
    channel.pending.set(index, message);
    while (channel.pending.has(channel.next)) {
      const next = channel.pending.get(channel.next);
      channel.pending.delete(channel.next);
      channel.next += 1;
      try {
        channel.onMessage(next);
      } catch (error) {
        setTimeout(() => {
          throw error;
        });
      }
    }
    wake();
  };

  const registerChannel = (onMessage) => {
    const id = nextChannel++;
    channels.set(id, { onMessage, next: 0, pending: new Map() });
    return id;
  };

  const unregisterChannel = (id) => {
    channels.delete(id);
    wake();
  };

  // The host calls this with a byte reply as Base64 text: one message for the
  // whole reply, where an ipc: answer moves in many small ones.
  const takePiece = (id, text) => {
    pieces.set(id, Uint8Array.fromBase64(text).buffer);
  };

  const takenPiece = (id) => {
    const bytes = pieces.get(id);
    pieces.delete(id);
    if (bytes === undefined) throw "The host's reply did not reach the page";
    return bytes;
  };

  const isBinary = (value) => value instanceof ArrayBuffer || ArrayBuffer.isView(value);
  const bytesOf = (value) =>
    value instanceof ArrayBuffer
      ? new Uint8Array(value)
      : new Uint8Array(value.buffer, value.byteOffset, value.byteLength);

  // Binary values among the arguments travel as raw bytes after the JSON,
  // which names each by a placeholder: a list of numbers costs the page
  // and the host many times the bytes it carries.
  //   [<length of slice 0>,...]\n<arguments JSON>\n<slice 0><slice 1>...
  // JSON text holds no raw newline, so each line ends at the first one.
  const frameHead = (slices, text) =>
    JSON.stringify(slices.map((slice) => slice.byteLength)) + "\n" + text + "\n";
  const framedBody = (head, slices) => {
    const headBytes = new TextEncoder().encode(head);
    const body = new Uint8Array(
      slices.reduce((sum, slice) => sum + slice.byteLength, headBytes.length),
    );
    body.set(headBytes);
    let at = headBytes.length;
    for (const slice of slices) {
      body.set(slice, at);
      at += slice.byteLength;
    }
    return body;
  };

  // A call's arguments as either road carries them: a content type, a text
  // (JSON, or the frame's two lines) and the byte slices.
  const encode = (args) => {
    if (isBinary(args)) return { type: "application/octet-stream", text: "", slices: [bytesOf(args)] };
    const slices = [];
    const text = JSON.stringify(args ?? {}, (_, value) => {
      if (!isBinary(value)) return value;
      slices.push(bytesOf(value));
      return { "@BYTES_KEY@": slices.length - 1 };
    });
    if (slices.length === 0) return { type: "application/json", text, slices };
    return { type: "@ARGS_WITH_BYTES_TYPE@", text: frameHead(slices, text), slices };
  };

  // Empty arguments travel as no body at all, which the host reads as {}:
  // a call without arguments spares both processes a body to carry.
  const request = (args, encoded, piece) => {
    const headers = { "@KEY_HEADER@": key };
    if (piece !== 0) headers["@PUSH_HEADER@"] = String(piece);
    if (encoded.type === "application/json" && encoded.text === "{}") return { headers };
    headers["Content-Type"] = encoded.type;
    if (isBinary(args)) return { headers, body: args };
    if (encoded.slices.length > 0) return { headers, body: framedBody(encoded.text, encoded.slices) };
    return { headers, body: encoded.text };
  };

  // A call through the module: what an ipc: request would carry, the bytes
  // beside it in shared memory. Status 0: the reply never came.
  // A byte reply that fits in `into` is written there by the module, which
  // gives its length: the call resolves with a view of those bytes.
  const invokeShared = async (command, { type, text, slices }, into) => {
    const reply = await new Promise((resolve) =>
      shared(
        command,
        key,
        type,
        text,
        slices,
        (status, type, marks, value) => resolve({ status, type, marks, value }),
        into,
      ),
    );
    if (reply.status === 0) throw String(reply.value);
    const marks = channels.size === 0 ? [] : parseMarks(reply.marks);
    const ok = reply.status === 200;
    let value = reply.value;
    if (ok && reply.type.startsWith("application/json")) value = JSON.parse(value);
    else if (ok && typeof value === "number") value = into.subarray(0, value);
    if (marks.length > 0) await afterMessages(marks);
    if (!ok) throw value;
    return value;
  };

  // `options.pushBytes`: a large byte reply may come pushed (takePiece); the
  // call resolves with the same ArrayBuffer either way. Where the module is
  // loaded, such a call and any call with bytes among its arguments go
  // through it instead, and a byte reply may be written into
  // `options.into`, a Uint8Array of the page's.
  const invoke = async (command, args = {}, options = {}) => {
    const encoded = encode(args);
    if (shared !== undefined && (options.pushBytes || encoded.slices.length > 0)) {
      const into = options.into instanceof Uint8Array ? options.into : undefined;
      return invokeShared(command, encoded, into);
    }
    const piece = options.pushBytes ? nextPiece++ : 0;
    let response;
    try {
      response = await fetch(base + encodeURIComponent(command), {
        method: "POST",
        ...request(args, encoded, piece),
      });
    } catch (error) {
      pieces.delete(piece);
      throw String(error && error.message ? error.message : error);
    }
    // With no channel open there are no messages to wait for, whatever the
    // reply names: the header is left unread.
    const marks = channels.size === 0 ? [] : parseMarks(response.headers.get("@CHANNELS_HEADER@"));
    const type = response.headers.get("Content-Type") || "";
    let value;
    if (!response.ok) value = await response.text();
    else if (type.startsWith("@PUSHED_TYPE@")) value = takenPiece(piece);
    else if (type.startsWith("application/octet-stream")) value = await response.arrayBuffer();
    else value = await response.json();
    if (marks.length > 0) await afterMessages(marks);
    if (!response.ok) throw value;
    return value;
  };

  Object.defineProperty(window, "__ivz", {
    value: Object.freeze({ invoke, registerChannel, unregisterChannel, deliver, takePiece }),
    enumerable: false,
    configurable: false,
    writable: false,
  });
})();
)JS";

// Works in place from left to right and resumes behind the text just put in, so a replacement that
// contains `from` is not expanded again. With "@KEY@" and "ab", "x@KEY@y@KEY@" first becomes
// "xaby@KEY@" and the search goes on at index 3. `from` must not be empty, or the loop would not
// end, and neither view may point into `text`, whose buffer can move.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

}  // namespace

// Each placeholder stands inside a double-quoted JavaScript string and is filled with bare text,
// so no value may hold a double quote, a backslash or a line break. A placeholder added to the
// script needs its own line here, or it reaches the page as it stands.
std::string page_transport_script(std::string_view bridge_key) {
  std::string script(kScript);
  // The @ signs at both ends belong to the name: "@KEY@" matches neither "@KEY_HEADER@" nor
  // "@BYTES_KEY@", so a short name cannot eat into a longer one.
  replace_all(script, "@KEY_HEADER@", kKeyHeader);
  replace_all(script, "@CHANNELS_HEADER@", kChannelsHeader);
  replace_all(script, "@PUSH_HEADER@", kPushHeader);
  // An answer of this type makes invoke look in `pieces` for the bytes under the id it sent.
  // takePiece must have run by then, because takenPiece throws when the id is absent.
  replace_all(script, "@PUSHED_TYPE@", kPushedType);
  replace_all(script, "@BASE@", kIpcCallBase);
  // Names the framed form used when byte values lie inside the arguments. For {a: 3 bytes, b: 2
  // bytes} the first line is [3,2], the JSON line holds placeholders 0 and 1, and the 5 bytes
  // follow. The fetch road joins all this into one body; the shared-memory road passes text and
  // slices apart.
  replace_all(script, "@ARGS_WITH_BYTES_TYPE@", kArgsWithBytesType);
  replace_all(script, "@BYTES_KEY@", kBytePlaceholderKey);
  // Fills two places, the read and the delete, which must name the same property, or the function
  // would stay on the window. Without the module `shared` is undefined and invoke sends every call
  // by fetch.
  replace_all(script, "@SHARED_GLOBAL@", kSharedBytesGlobal);
  // Filled last, so no later pass searches the key's own text.
  replace_all(script, "@KEY@", bridge_key);  // hexadecimal: nothing to escape
  return script;
}

// The error is tested first, since only a success has a value to visit. The page decides by the
// status: invokeShared takes 200 alone for success, invoke asks response.ok, and otherwise both
// throw the text to the caller. `type` is only a view, so each branch must name a literal or
// constant that outlives the reply.
ReplyShape reply_shape(const IpcReply& reply) {
  if (!reply.result) return failed_reply_shape(reply.result.error());
  return std::visit(
      [](const auto& value) -> ReplyShape {
        // `value` is a const reference, so without decay_t the comparison would not hold even for
        // Bytes. The branch is chosen at compile time for each type in the variant, so
        // to_json_text is not instantiated for a byte buffer.
        if constexpr (std::is_same_v<std::decay_t<decltype(value)>, Bytes>) {
          return {200, kBytesReplyType, {}};
        } else {
          return {200, "application/json", to_json_text(value)};
        }
      },
      reply.result.value());
}

// `sent` is a count while messages are numbered from 0: for "3=5" the page waits until channel 3's
// `next` is 5, that is, until messages 0 to 4 have been handed over. "4=0" holds at once, as does
// a pair for a channel no longer registered. A reply without marks gives an empty string, which
// parseMarks reads as an empty list.
std::string format_channel_marks_header(const IpcReply& reply) {
  std::string header;
  for (const auto& mark : reply.marks) {
    if (!header.empty()) header += ',';
    header += std::to_string(mark.channel) + "=" + std::to_string(mark.sent);
  }
  return header;
}

}  // namespace ivz
