#include "shell/gtk/shared_calls.h"

#include <unistd.h>

#include <cstdint>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "shell/args.h"
#include "shell/channel.h"
#include "shell/command_bridge.h"
#include "shell/command_call.h"
#include "shell/gtk/main_thread.h"
#include "shell/gtk/memory_file.h"
#include "shell/gtk/shared_bytes_messages.h"
#include "shell/gtk/shell_state.h"
#include "shell/page_transport.h"

namespace ivz::gtk {
namespace {

// A reply as it crosses: `fd` is a memory file of the bytes of a byte reply.
struct SharedReply {
  guint16 status = 200;
  std::string type;
  std::string marks;
  std::string text;
  int fd = -1;
};

SharedReply shared_reply(ReplyShape shape, std::string marks, int fd = -1) {
  return {static_cast<guint16>(shape.status), std::string(shape.type), std::move(marks),
          std::move(shape.text), fd};
}

SharedReply failed_reply(std::string text, std::string marks = {}) {
  return shared_reply(failed_reply_shape(std::move(text)), std::move(marks));
}

// Built where the command replied, so a large reply is written to its memory
// file off the main loop; a body read answers on it, with a piece of at most
// about 1 MiB.
SharedReply shared_reply_of(const IpcReply& reply) {
  auto marks = format_channel_marks_header(reply);
  auto shape = reply_shape(reply);
  const auto* bytes = reply.result ? std::get_if<Bytes>(&reply.result.value()) : nullptr;
  if (!bytes) return shared_reply(std::move(shape), std::move(marks));
  const std::span<const std::uint8_t> parts[] = {*bytes};
  const int fd = write_memory_file(parts);
  if (fd < 0) return failed_reply("The host's reply could not be handed to the page", marks);
  return shared_reply(std::move(shape), std::move(marks), fd);
}

// Main thread: answers `message` and lets go of it.
void send_reply(WebKitUserMessage* message, const SharedReply& reply) {
  GUnixFDList* fds = nullptr;
  if (reply.fd >= 0) fds = g_unix_fd_list_new_from_array(&reply.fd, 1);  // takes it
  GVariant* params = g_variant_new(kSharedReplyFormat, reply.status, reply.type.c_str(),
                                   reply.marks.c_str(), reply.text.c_str());
  webkit_user_message_send_reply(
      message, webkit_user_message_new_with_fd_list(kSharedReplyMessage, params, fds));
  if (fds) g_object_unref(fds);
  g_object_unref(message);
}

void reply_from_any_thread(WebKitUserMessage* message, SharedReply reply) {
  if (on_main_thread()) return send_reply(message, reply);
  post_to_main([message, reply = std::move(reply)] { send_reply(message, reply); });
}

void hand_to_bridge(ShellState& shell, WebKitWebView* view, WebKitUserMessage* message,
                    IpcCall call) {
  shell.app.bridge().handle(std::move(call), shell.window_of(view), [message](IpcReply reply) {
    reply_from_any_thread(message, shared_reply_of(reply));
  });
}

// The call's text first, then its slices as blocks of their own: the
// bridge takes them as they lie in the page's memory file, without a copy.
CallBody body_of(const std::string& text, std::vector<SharedBytes> slices) {
  CallBody body(Bytes(text.begin(), text.end()));
  for (auto& slice : slices) body.append(std::move(slice));
  return body;
}

std::string command_name(const std::string& key) {
  const auto split = split_command_key(key);
  return split ? std::string(split->name) : key;
}

struct ReceivedCall {
  IpcCall call;
  std::string text;
  std::vector<std::uint64_t> lengths;
};

bool read_message(WebKitUserMessage* message, ReceivedCall& received) {
  GVariant* params = webkit_user_message_get_parameters(message);
  if (!params || !g_variant_is_of_type(params, G_VARIANT_TYPE(kSharedCallFormat))) return false;
  const char *command, *key, *origin, *type, *text;
  GVariant* lengths = nullptr;
  g_variant_get(params, "(&s&s&s&s&s@at)", &command, &key, &origin, &type, &text, &lengths);
  gsize count = 0;
  const auto* values =
      static_cast<const guint64*>(g_variant_get_fixed_array(lengths, &count, sizeof(guint64)));
  received.lengths.assign(values, values + count);
  g_variant_unref(lengths);
  received.call.command = command;
  received.call.key = key;
  received.call.origin = origin;
  received.call.content_type = type;
  received.text = text;
  return true;
}

// What the ipc: road would have carried; saturates instead of wrapping.
std::uint64_t body_size(const ReceivedCall& received) {
  std::uint64_t size = received.text.size();
  for (const auto length : received.lengths) {
    size = length > UINT64_MAX - size ? UINT64_MAX : size + length;
  }
  return size;
}

// The slices' memory file is checked and mapped on the blocking pool: the
// main loop waits on no file.
void read_slices_then_hand_on(ShellState& shell, WebKitWebView* view, WebKitUserMessage* message,
                              ReceivedCall received, int fd) {
  g_object_ref(view);
  shell.app.runtime().spawn_blocking(
      [&shell, view, message, fd, received = std::move(received)]() mutable {
        auto slices = read_memory_file(fd, received.lengths, kMaxArgumentBytes);
        ::close(fd);
        post_to_main([&shell, view, message, received = std::move(received),
                      slices = std::move(slices)]() mutable {
          if (!slices) {
            send_reply(message, failed_reply(slices.error()));
          } else {
            received.call.body = body_of(received.text, std::move(slices.value()));
            hand_to_bridge(shell, view, message, std::move(received.call));
          }
          g_object_unref(view);
        });
      });
}

gboolean on_user_message(WebKitWebView* view, WebKitUserMessage* message, ShellState* shell) {
  if (g_strcmp0(webkit_user_message_get_name(message), kSharedCallMessage) != 0) return FALSE;
  g_object_ref(message);  // until the reply
  ReceivedCall received;
  if (!read_message(message, received)) {
    send_reply(message, failed_reply("The page's call could not be read"));
    return TRUE;
  }
  GUnixFDList* fds = webkit_user_message_get_fd_list(message);
  if (received.lengths.empty()) {
    received.call.body = CallBody(Bytes(received.text.begin(), received.text.end()));
    hand_to_bridge(*shell, view, message, std::move(received.call));
    return TRUE;
  }
  const int fd =
      fds && g_unix_fd_list_get_length(fds) == 1 ? g_unix_fd_list_get(fds, 0, nullptr) : -1;
  if (fd < 0) {
    send_reply(message, failed_reply("The page's bytes did not reach the host"));
    return TRUE;
  }
  if (body_size(received) > kMaxArgumentBytes) {
    ::close(fd);
    send_reply(message,
               failed_reply(oversized_body_error(command_name(received.call.command)).message));
    return TRUE;
  }
  read_slices_then_hand_on(*shell, view, message, std::move(received), fd);
  return TRUE;
}

}  // namespace

void answer_shared_calls(ShellState& shell, WebKitWebView* view) {
  g_signal_connect(view, "user-message-received", G_CALLBACK(on_user_message), &shell);
}

}  // namespace ivz::gtk
