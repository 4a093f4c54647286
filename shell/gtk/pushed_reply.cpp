#include "shell/gtk/pushed_reply.h"

#include <memory>

namespace ivz::gtk {
namespace {

// The page transport's receiver; `id` and `text` are the call's arguments.
constexpr const char* kTakePiece = "window.__ivz.takePiece(id, text);";

GVariant* piece_arguments(std::uint64_t piece, const std::vector<std::uint8_t>& bytes) {
  GVariantDict arguments;
  g_variant_dict_init(&arguments, nullptr);
  // A number reaches script as a double: piece ids stay far below 2^53.
  g_variant_dict_insert_value(&arguments, "id", g_variant_new_double(static_cast<double>(piece)));
  // Base64 because only text and numbers cross this road; taken, not copied.
  gchar* text = g_base64_encode(bytes.data(), bytes.size());
  g_variant_dict_insert_value(&arguments, "text", g_variant_new_take_string(text));
  return g_variant_dict_end(&arguments);
}

void on_piece_taken(GObject* view, GAsyncResult* result, gpointer data) {
  std::unique_ptr<std::function<void(bool)>> done(static_cast<std::function<void(bool)>*>(data));
  GError* error = nullptr;
  JSCValue* value =
      webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (value) g_object_unref(value);
  const bool taken = error == nullptr;
  if (error) g_error_free(error);
  (*done)(taken);
}

}  // namespace

void push_reply_to_page(WebKitWebView* view, std::uint64_t piece,
                        const std::vector<std::uint8_t>& bytes, std::function<void(bool)> done) {
  webkit_web_view_call_async_javascript_function(
      view, kTakePiece, -1, piece_arguments(piece, bytes), nullptr, nullptr, nullptr,
      on_piece_taken, new std::function<void(bool)>(std::move(done)));
}

}  // namespace ivz::gtk
