// Loaded by WebKit into the web process. It gives the transport script of
// the app's own page one function, `call`, that carries a command whose bytes
// go either way through shared memory: the page's byte slices are written
// once into a sealed memory file and the host reads them from it; a byte
// reply arrives as a memory file read straight into the page's ArrayBuffer. The host checks such a
// call exactly as an ipc: request (key, origin, access), so the function grants nothing the
// transport lacks.
#include <sys/stat.h>
#include <unistd.h>
#include <webkit2/webkit-web-extension.h>

#include <cerrno>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shell/gtk/memory_file.h"
#include "shell/gtk/shared_bytes_messages.h"
#include "shell/page_transport.h"

namespace {

using ivz::gtk::kModuleStartFormat;
using ivz::gtk::kSharedBytesProtocol;
using ivz::gtk::kSharedCallFormat;
using ivz::gtk::kSharedCallMessage;
using ivz::gtk::kSharedReplyFormat;

WebKitWebExtension* the_extension = nullptr;
std::string app_origin;  // the host's, given at start-up

// What the reply callback needs once the host has answered.
struct PendingCall {
  JSCValue* done;  // the page's function (status, type, marks, value)
  JSCValue* into;  // the page's Uint8Array a byte reply may be written into, or null
};

bool is_app_main_frame(WebKitFrame* frame) {
  if (!webkit_frame_is_main_frame(frame)) return false;
  const char* uri = webkit_frame_get_uri(frame);
  if (!uri) return false;
  const std::string_view text(uri);
  return text.starts_with(app_origin) &&
         (text.size() == app_origin.size() || text[app_origin.size()] == '/');
}

std::string string_argument(GPtrArray* args, guint index) {
  auto* value = static_cast<JSCValue*>(g_ptr_array_index(args, index));
  char* text = jsc_value_to_string(value);
  std::string out = text ? text : "";
  g_free(text);
  return out;
}

// The page's byte slices: Uint8Arrays, read in place.
bool read_slices(JSCValue* list, std::vector<std::span<const std::uint8_t>>& slices) {
  if (!jsc_value_is_array(list)) return false;
  JSCValue* length_value = jsc_value_object_get_property(list, "length");
  const auto length = jsc_value_to_int32(length_value);
  g_object_unref(length_value);
  for (std::int32_t i = 0; i < length; ++i) {
    JSCValue* slice = jsc_value_object_get_property_at_index(list, static_cast<guint>(i));
    const bool bytes = jsc_value_is_typed_array(slice) &&
                       jsc_value_typed_array_get_type(slice) == JSC_TYPED_ARRAY_UINT8;
    if (bytes) {
      gsize count = 0;
      auto* data = static_cast<const std::uint8_t*>(jsc_value_typed_array_get_data(slice, &count));
      slices.emplace_back(data, count);
    }
    // The array and its views keep the bytes alive while the call reads them.
    g_object_unref(slice);
    if (!bytes) return false;
  }
  return true;
}

void give_reply(JSCValue* done, unsigned status, const char* type, const char* marks,
                JSCValue* value) {
  JSCValue* result =
      jsc_value_function_call(done, G_TYPE_UINT, status, G_TYPE_STRING, type, G_TYPE_STRING, marks,
                              JSC_TYPE_VALUE, value, G_TYPE_NONE);
  if (result) g_object_unref(result);
  jsc_context_clear_exception(jsc_value_get_context(done));
}

void fail_call(JSCValue* done, const char* text) {
  JSCValue* value = jsc_value_new_string(jsc_value_get_context(done), text);
  give_reply(done, 0, "", "", value);
  g_object_unref(value);
}

// The reply's memory file as a new ArrayBuffer of the page's. Script's
// buffers must live in the engine's own cage, so the bytes are read into one
// made by script; a buffer over the mapping itself would end the process.
JSCValue* filled_buffer(JSCContext* context, int fd) {
  struct stat status {};
  if (fstat(fd, &status) != 0) return nullptr;
  const auto source = "new ArrayBuffer(" + std::to_string(status.st_size) + ")";
  JSCValue* buffer = jsc_context_evaluate(context, source.c_str(), -1);
  if (!buffer || !jsc_value_is_array_buffer(buffer)) {
    if (buffer) g_object_unref(buffer);
    jsc_context_clear_exception(context);
    return nullptr;
  }
  gsize size = 0;
  auto* data = static_cast<std::uint8_t*>(jsc_value_array_buffer_get_data(buffer, &size));
  if (size > 0 && !ivz::gtk::read_memory_file_into(fd, {data, size})) {
    g_object_unref(buffer);
    return nullptr;
  }
  return buffer;
}

// A byte reply written into the page's own bytes, when they have room for
// all of it: the number of bytes written, or null when they have not.
JSCValue* written_into(JSCContext* context, JSCValue* into, int fd) {
  struct stat status {};
  if (fstat(fd, &status) != 0) return nullptr;
  gsize room = 0;
  auto* data = static_cast<std::uint8_t*>(jsc_value_typed_array_get_data(into, &room));
  const auto size = static_cast<gsize>(status.st_size);
  if (!data || size > room) return nullptr;
  if (size > 0 && !ivz::gtk::read_memory_file_into(fd, {data, size})) return nullptr;
  return jsc_value_new_number(context, static_cast<double>(size));
}

JSCValue* reply_value(JSCContext* context, WebKitUserMessage* reply, const char* text,
                      JSCValue* into) {
  GUnixFDList* fds = webkit_user_message_get_fd_list(reply);
  if (!fds || g_unix_fd_list_get_length(fds) != 1) return jsc_value_new_string(context, text);
  const int fd = g_unix_fd_list_get(fds, 0, nullptr);
  if (fd < 0) return nullptr;
  JSCValue* value = into ? written_into(context, into, fd) : nullptr;
  if (!value) value = filled_buffer(context, fd);
  close(fd);
  return value;
}

void on_reply(GObject* page, GAsyncResult* result, gpointer data) {
  auto* pending = static_cast<PendingCall*>(data);
  GError* error = nullptr;
  WebKitUserMessage* reply =
      webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(page), result, &error);
  GVariant* params = reply ? webkit_user_message_get_parameters(reply) : nullptr;
  if (!params || !g_variant_is_of_type(params, G_VARIANT_TYPE(kSharedReplyFormat))) {
    fail_call(pending->done, ivz::kLostReplyText.data());
  } else {
    guint16 status = 0;
    const char* type = nullptr;
    const char* marks = nullptr;
    const char* text = nullptr;
    g_variant_get(params, "(q&s&s&s)", &status, &type, &marks, &text);
    JSCValue* value = reply_value(jsc_value_get_context(pending->done), reply, text, pending->into);
    if (value) {
      give_reply(pending->done, status, type, marks, value);
      g_object_unref(value);
    } else {
      fail_call(pending->done, "The host's reply could not be read");
    }
  }
  if (error) g_error_free(error);
  if (reply) g_object_unref(reply);
  g_object_unref(pending->done);
  if (pending->into) g_object_unref(pending->into);
  delete pending;
}

GVariant* call_parameters(GPtrArray* args,
                          const std::vector<std::span<const std::uint8_t>>& slices) {
  GVariantBuilder lengths;
  g_variant_builder_init(&lengths, G_VARIANT_TYPE("at"));
  for (const auto slice : slices) g_variant_builder_add(&lengths, "t", guint64{slice.size()});
  const auto command = string_argument(args, 0);
  const auto key = string_argument(args, 1);
  const auto type = string_argument(args, 2);
  const auto text = string_argument(args, 3);
  return g_variant_new(kSharedCallFormat, command.c_str(), key.c_str(), app_origin.c_str(),
                       type.c_str(), text.c_str(), &lengths);
}

// The optional bytes a byte reply may be written into: a Uint8Array, or
// undefined for none. False for anything else.
bool read_into(GPtrArray* args, JSCValue*& into) {
  into = nullptr;
  if (args->len < 7) return true;
  auto* value = static_cast<JSCValue*>(g_ptr_array_index(args, 6));
  if (jsc_value_is_undefined(value)) return true;
  if (!jsc_value_is_typed_array(value) ||
      jsc_value_typed_array_get_type(value) != JSC_TYPED_ARRAY_UINT8) {
    return false;
  }
  into = JSC_VALUE(g_object_ref(value));
  return true;
}

// call(command, key, contentType, text, slices, done[, into]): sends the call
// to the host; `done(status, type, marks, value)` gets the reply, status 0
// when it never came. A byte reply that fits in `into` is written there and
// `value` is its length. Throws only for arguments the transport script
// never gives.
void call_host(GPtrArray* args, gpointer page_id) {
  JSCContext* context = jsc_context_get_current();
  WebKitWebPage* page =
      webkit_web_extension_get_page(the_extension, *static_cast<guint64*>(page_id));
  if (args->len < 6 || args->len > 7 || !page) {
    return jsc_context_throw(context, "call: unusable arguments");
  }
  auto* done = static_cast<JSCValue*>(g_ptr_array_index(args, 5));
  std::vector<std::span<const std::uint8_t>> slices;
  JSCValue* into = nullptr;
  if (!jsc_value_is_function(done) ||
      !read_slices(static_cast<JSCValue*>(g_ptr_array_index(args, 4)), slices) ||
      !read_into(args, into)) {
    return jsc_context_throw(context, "call: unusable arguments");
  }
  GUnixFDList* fds = nullptr;
  if (!slices.empty()) {
    const int fd = ivz::gtk::write_memory_file(slices);
    if (fd < 0) {
      if (into) g_object_unref(into);
      return fail_call(done, "The page's bytes could not be handed to the host");
    }
    fds = g_unix_fd_list_new_from_array(&fd, 1);  // takes the descriptor
  }
  WebKitUserMessage* message =
      webkit_user_message_new_with_fd_list(kSharedCallMessage, call_parameters(args, slices), fds);
  if (fds) g_object_unref(fds);
  webkit_web_page_send_message_to_view(page, message, nullptr, on_reply,
                                       new PendingCall{JSC_VALUE(g_object_ref(done)), into});
}

// Each new document of the app's main frame gets the function, under a name
// the transport script takes it from before any page script runs.
void offer_call(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
  if (!is_app_main_frame(frame)) return;
  JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
  JSCValue* function = jsc_value_new_function_variadic(
      context, "call", G_CALLBACK(call_host), new guint64(webkit_web_page_get_id(page)),
      +[](gpointer id) { delete static_cast<guint64*>(id); }, G_TYPE_NONE);
  JSCValue* global = jsc_context_get_global_object(context);
  const std::string name(ivz::kSharedBytesGlobal);
  jsc_value_object_define_property_data(global, name.c_str(), JSC_VALUE_PROPERTY_CONFIGURABLE,
                                        function);
  g_object_unref(global);
  g_object_unref(function);
  g_object_unref(context);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(
    WebKitWebExtension* extension, const GVariant* user_data) {
  auto* start = const_cast<GVariant*>(user_data);
  if (!start || !g_variant_is_of_type(start, G_VARIANT_TYPE(kModuleStartFormat))) return;
  const char* origin = nullptr;
  const char* protocol = nullptr;
  g_variant_get(start, "(&s&s)", &origin, &protocol);
  // A host that speaks otherwise keeps its page on the ipc: road.
  if (std::string_view(protocol) != kSharedBytesProtocol) return;
  the_extension = extension;
  app_origin = origin;
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                   G_CALLBACK(offer_call), nullptr);
}
