#include "shell/gtk/schemes.h"

#include <libsoup/soup.h>

#include <charconv>
#include <memory>
#include <optional>
#include <string>

#include "base/startup_trace.h"
#include "shell/args.h"
#include "shell/command_bridge.h"
#include "shell/gtk/main_thread.h"
#include "shell/gtk/pushed_reply.h"
#include "shell/gtk/scheme_response.h"
#include "shell/gtk/shell_state.h"
#include "shell/gtk/stream_reader.h"
#include "shell/page_transport.h"

namespace ivz::gtk {
namespace {

void respond_to_app_request(WebKitURISchemeRequest* request, gpointer data) {
  auto& shell = *static_cast<ShellState*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  trace_startup(uri);
  auto response = shell.responder.respond(uri);
  finish_scheme_request(request, response.status, response.headers, std::move(response.body));
}

std::string header_value(SoupMessageHeaders* headers, const char* name) {
  const char* value = headers ? soup_message_headers_get_one(headers, name) : nullptr;
  return value ? value : "";
}

// The command key is the percent-encoded path of ipc://localhost/<key>.
std::string command_of(WebKitURISchemeRequest* request) {
  const char* path = webkit_uri_scheme_request_get_path(request);
  if (!path) return {};
  while (*path == '/') ++path;
  char* decoded = g_uri_unescape_string(path, nullptr);
  std::string command = decoded ? decoded : "";
  g_free(decoded);
  return command;
}

// The piece id of a call that asked for its byte reply pushed (kPushHeader).
std::optional<std::uint64_t> piece_of(SoupMessageHeaders* headers) {
  const std::string text = header_value(headers, std::string(kPushHeader).c_str());
  std::uint64_t piece = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), piece);
  if (error != std::errc() || end != text.data() + text.size() || piece == 0) return std::nullopt;
  return piece;
}

// The answer of a call whose bytes were pushed: empty when the page took
// them, else the error the call rejects with.
void answer_pushed(WebKitURISchemeRequest* request, HeaderList headers, bool taken) {
  if (taken) {
    headers.emplace_back("Content-Type", std::string(kPushedType));
    finish_scheme_request(request, 200, headers, {});
    return;
  }
  const auto lost = failed_reply_shape(std::string(kLostReplyText));
  headers.emplace_back("Content-Type", std::string(lost.type));
  finish_scheme_request(request, lost.status, headers, Bytes(lost.text.begin(), lost.text.end()));
}

// The bytes go to the page as the piece the call named; the answer follows
// once the page holds them, so the call finds them when it resolves.
void push_then_answer(WebKitURISchemeRequest* request, std::uint64_t piece, const Bytes& bytes,
                      HeaderList headers) {
  g_object_ref(request);  // until the answer
  auto answer = [request, headers = std::move(headers)](bool taken) mutable {
    answer_pushed(request, std::move(headers), taken);
    g_object_unref(request);
  };
  push_reply_to_page(webkit_uri_scheme_request_get_web_view(request), piece, bytes,
                     std::move(answer));
}

void reply_to_page(WebKitURISchemeRequest* request, const std::string& origin,
                   std::optional<std::uint64_t> piece, const IpcReply& reply) {
  // Without Access-Control-Allow-Origin the page only sees a failed load.
  HeaderList headers{{"Access-Control-Allow-Origin", origin}, {"Cache-Control", "no-store"}};
  // Only a reply to a call that named channels carries their marks; every
  // header costs each call on both sides of the process boundary.
  if (!reply.marks.empty()) {
    headers.emplace_back("Access-Control-Expose-Headers", std::string(kChannelsHeader));
    headers.emplace_back(std::string(kChannelsHeader), format_channel_marks_header(reply));
  }
  const auto* bytes = reply.result ? std::get_if<Bytes>(&reply.result.value()) : nullptr;
  if (bytes && piece && bytes->size() >= kMinPushedBytes &&
      webkit_uri_scheme_request_get_web_view(request)) {
    push_then_answer(request, *piece, *bytes, std::move(headers));
    return;
  }
  const auto shape = reply_shape(reply);
  headers.emplace_back("Content-Type", std::string(shape.type));
  finish_scheme_request(request, shape.status, headers,
                        bytes ? *bytes : Bytes(shape.text.begin(), shape.text.end()));
}

void reply_to_ipc_request(WebKitURISchemeRequest* request, gpointer data) {
  auto& shell = *static_cast<ShellState*>(data);
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  IpcCall call;
  call.command = command_of(request);
  call.key = header_value(headers, std::string(kKeyHeader).c_str());
  call.origin = header_value(headers, "Origin");
  call.content_type = header_value(headers, "Content-Type");
  const auto piece = piece_of(headers);
  // Which window and web view called decides, with the origin, whether the
  // call is heard at all.
  auto window = shell.window_of(webkit_uri_scheme_request_get_web_view(request));

  // Released on this thread once the reply has been given.
  g_object_ref(request);
  auto hand_on = [&shell, request, piece, call = std::move(call),
                  window = std::move(window)](CallBody body) mutable {
    call.body = std::move(body);
    shell.app.bridge().handle(std::move(call), std::move(window),
                              [request, piece, origin = shell.app.origin()](IpcReply reply) {
                                // A command run on the main loop answers at once.
                                auto answer = [request, piece, origin, reply = std::move(reply)] {
                                  reply_to_page(request, origin, piece, reply);
                                  g_object_unref(request);
                                };
                                if (on_main_thread()) return answer();
                                post_to_main(std::move(answer));
                              });
  };
  // The body is read here, on the main loop, through the stream's own
  // asynchronous reads; only the bytes go to a worker, which parses them.
  // One byte past the limit tells a body that is too large; the rest of it
  // is never held.
  GInputStream* body = webkit_uri_scheme_request_get_http_body(request);
  if (!body) return hand_on({});
  read_stream(body, kMaxArgumentBytes + 1, std::move(hand_on));
  g_object_unref(body);
}

}  // namespace

void register_schemes(ShellState& shell) {
  auto* context = shell.web_context;
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  for (const char* scheme : {"app", "ipc"}) {
    // Secure: the page is a secure context and may call ipc: from it.
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
  }
  webkit_web_context_register_uri_scheme(context, std::string(kAppScheme).c_str(),
                                         respond_to_app_request, &shell, nullptr);
  webkit_web_context_register_uri_scheme(context, std::string(kIpcScheme).c_str(),
                                         reply_to_ipc_request, &shell, nullptr);
}

}  // namespace ivz::gtk
