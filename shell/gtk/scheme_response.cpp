#include "shell/gtk/scheme_response.h"

#include <gio/gio.h>
#include <libsoup/soup.h>

#include <algorithm>
#include <string>

namespace ivz::gtk {

void finish_scheme_request(WebKitURISchemeRequest* request, int status, const HeaderList& headers,
                           std::vector<std::uint8_t> body) {
  // The bytes keep the buffer alive without a copy until the stream is read.
  auto* owned = new std::vector<std::uint8_t>(std::move(body));
  GBytes* bytes = g_bytes_new_with_free_func(
      owned->data(), owned->size(),
      [](gpointer data) { delete static_cast<std::vector<std::uint8_t>*>(data); }, owned);
  const auto length = static_cast<gint64>(g_bytes_get_size(bytes));
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);

  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, length);
  g_object_unref(stream);
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), nullptr);
  SoupMessageHeaders* soup_headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : headers) {
    soup_message_headers_append(soup_headers, name.c_str(), value.c_str());
    // The header alone does not set the response's type: without this the
    // document never loads.
    if (g_ascii_strcasecmp(name.c_str(), "Content-Type") == 0) {
      const std::string media_type = value.substr(0, value.find(';'));
      webkit_uri_scheme_response_set_content_type(response, media_type.c_str());
    }
  }
  webkit_uri_scheme_response_set_http_headers(response, soup_headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

}  // namespace ivz::gtk
