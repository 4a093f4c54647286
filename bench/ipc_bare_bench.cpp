// The floor: a bare WebKitGTK program with the same page and the same fetch
// transport, answering on the main thread with no key, no access check and
// no worker hop. Prints one JSON line and exits.
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/startup_trace.h"
#include "bench/ipc_bench_page.h"

namespace {

using namespace ivz::bench;

// Gives the page the `window.__ivz.invoke` that its script calls. The command travels
// percent-encoded in the path, so "plugin:bench|bytes" is sent as "/plugin%3Abench%7Cbytes", the
// form answer_ipc compares against. Octet-stream replies come back as an ArrayBuffer because the
// page adds up their `byteLength`; other replies are parsed as JSON.
constexpr const char* kBareTransport = R"JS(
Object.defineProperty(window, "__ivz", { value: { invoke: async (command, args = {}) => {
  const response = await fetch("ipc://localhost/" + encodeURIComponent(command),
    { method: "POST", headers: { "Content-Type": "application/json" }, body: JSON.stringify(args) });
  if ((response.headers.get("Content-Type") || "").startsWith("application/octet-stream"))
    return response.arrayBuffer();
  return response.json();
} } });
)JS";

// Takes over the caller's reference to `bytes` and drops it at the end, so callers pass a fresh
// GBytes and must not use it afterwards. The headers are not freed here because the response takes
// ownership of them.
void finish(WebKitURISchemeRequest* request, const char* type, GBytes* bytes, bool cors) {
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", type);
  if (cors) soup_message_headers_append(headers, "Access-Control-Allow-Origin", "app://localhost");
  webkit_uri_scheme_response_set_content_type(response, type);
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// Every path except "/bench.js" gets the HTML document, including the "/" that main loads. The
// text is wrapped without a copy, which works because both constants live as long as the program.
void answer_app(WebKitURISchemeRequest* request, gpointer) {
  ivz::trace_startup(webkit_uri_scheme_request_get_uri(request));
  const std::string path = webkit_uri_scheme_request_get_path(request);
  const bool script = path == "/bench.js";
  const auto text = script ? kBenchScript : kBenchDocument;
  finish(request, script ? "text/javascript" : "text/html",
         g_bytes_new_static(text.data(), text.size()), false);
}

void answer_ipc(WebKitURISchemeRequest* request, gpointer) {
  const std::string path = webkit_uri_scheme_request_get_path(request);
  if (path == "/plugin%3Abench%7Cbytes") {
    // Filled once, on the first call. g_bytes_new then copies the 64 KiB for each reply, so that
    // copy is part of the measured throughput.
    static const std::vector<unsigned char> payload(kReplyBytes, 0x5a);
    finish(request, "application/octet-stream", g_bytes_new(payload.data(), payload.size()), true);
  } else if (path == "/plugin%3Abench%7Creport") {
    GInputStream* body = webkit_uri_scheme_request_get_http_body(request);
    // Zero-filled and read one byte short of its size, so the text stays terminated for printf. At
    // most 4095 bytes of the report are printed.
    char buffer[4096] = {};
    gsize read = 0;
    g_input_stream_read_all(body, buffer, sizeof buffer - 1, &read, nullptr, nullptr);
    std::printf("%s\n", buffer);
    // _Exit does not flush stdio, so the line must be flushed first or it could be lost when
    // stdout is a pipe.
    std::fflush(stdout);
    std::_Exit(0);
  } else {
    // The inner quotes make this a JSON string that response.json() can parse. Subtracting one
    // drops the terminating NUL, leaving 7 bytes.
    static const char version[] = "\"1.0.3\"";
    finish(request, "application/json", g_bytes_new_static(version, sizeof version - 1), true);
  }
}

}  // namespace

int main() {
  ivz::trace_startup("main");
  gtk_init(nullptr, nullptr);
  ivz::trace_startup("toolkit ready");
  WebKitWebContext* context = webkit_web_context_new_ephemeral();
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  for (const char* scheme : {"app", "ipc"}) {
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
  }
  webkit_web_context_register_uri_scheme(context, "app", answer_app, nullptr, nullptr);
  webkit_web_context_register_uri_scheme(context, "ipc", answer_ipc, nullptr, nullptr);
  ivz::trace_startup("web context made");
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // Injected at document start so that `__ivz` exists before /bench.js runs and makes its first
  // call.
  WebKitUserScript* script =
      webkit_user_script_new(kBareTransport, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                            "user-content-manager", content, nullptr));
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  // Closing the window before the report arrives ends the loop, and the program returns 0 without
  // printing a result.
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  ivz::trace_startup("windows made");
  webkit_web_view_load_uri(view, "app://localhost/");
  gtk_widget_show_all(window);
  ivz::trace_startup("windows opened");
  gtk_main();
  return 0;
}
