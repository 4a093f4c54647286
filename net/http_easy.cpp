// How one HttpRequest becomes a libcurl easy handle, and how libcurl's
// callbacks feed the transfer's state.
#include <algorithm>
#include <chrono>
#include <mutex>
#include <string_view>

#include "net/http_token.h"
#include "net/http_transfer_state.h"

namespace ivz::net::detail {
namespace {

constexpr long kBufferSize = 64 * 1024;
// How long a parsed trust store serves new connections before the bundle is
// read again (a changed system bundle is seen within this time).
constexpr long kTrustStoreLifetimeSeconds = 60 * 60;

bool is_followed_redirect(const TransferState& state) {
  return state.request.redirects.follow && state.pending_status >= 300 &&
         state.pending_status < 400 && find_header(state.pending_headers, "location");
}

void read_status_line(TransferState& state, std::string_view line) {
  // "HTTP/1.1 200 OK", "HTTP/2 204"
  state.pending_headers.clear();
  state.pending_status = 0;
  const auto space = line.find(' ');
  if (space == std::string_view::npos) return;
  int status = 0;
  for (std::size_t i = space + 1; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i) {
    status = status * 10 + (line[i] - '0');
  }
  state.pending_status = status;
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

void read_header_line(TransferState& state, std::string_view line) {
  if ((line.front() == ' ' || line.front() == '\t') && !state.pending_headers.empty()) {
    // An obsolete folded continuation of the previous value.
    state.pending_headers.back().second.append(" ").append(trim(line));
    return;
  }
  const auto colon = line.find(':');
  if (colon == std::string_view::npos) return;
  state.pending_headers.emplace_back(std::string(line.substr(0, colon)),
                                     std::string(trim(line.substr(colon + 1))));
}

size_t on_header(char* buffer, size_t size, size_t count, void* user) {
  auto& state = *static_cast<TransferState*>(user);
  const size_t length = size * count;
  std::string_view line(buffer, length);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  {
    std::lock_guard lock(state.mutex);
    if (state.cancelled) return 0;
    if (state.head) return length;  // trailers
  }
  if (line.starts_with("HTTP/")) {
    read_status_line(state, line);
  } else if (!line.empty()) {
    read_header_line(state, line);
  } else if (state.pending_status >= 200) {
    // The end of a final head, unless libcurl is about to follow it.
    state.skipping_redirect = is_followed_redirect(state);
    if (!state.skipping_redirect) deliver_head(state);
  }
  return length;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto& state = *static_cast<TransferState*>(user);
  const size_t length = size * count;
  {
    std::lock_guard lock(state.mutex);
    if (state.cancelled) return 0;
  }
  if (state.skipping_redirect) return length;
  deliver_head(state);
  return deliver_chunk(state, data, length) ? length : CURL_WRITEFUNC_PAUSE;
}

bool has_header(const HttpRequest& request, std::string_view name) {
  return find_header(request.headers, name).has_value();
}

curl_slist* build_header_list(const HttpRequest& request) {
  curl_slist* list = nullptr;
  auto append = [&list](const std::string& line) { list = curl_slist_append(list, line.c_str()); };
  for (const auto& [name, value] : request.headers) {
    // libcurl drops "Name:" with an empty value; "Name;" sends it empty.
    append(value.empty() ? name + ";" : name + ": " + value);
  }
  // libcurl's own additions that the caller did not ask for.
  if (!has_header(request, "expect")) append("Expect:");
  const bool form_post = request.body || request.method == "POST";
  if (form_post && !has_header(request, "content-type")) append("Content-Type:");
  return list;
}

class Options {
 public:
  explicit Options(CURL* easy) : easy_(easy) {}
  template <class T>
  Options& set(CURLoption option, T value) {
    if (curl_easy_setopt(easy_, option, value) != CURLE_OK) ok_ = false;
    return *this;
  }
  // For an option only some TLS libraries have: one without it (Schannel has
  // no CA directory) has nothing to set.
  template <class T>
  Options& set_where_built(CURLoption option, T value) {
    const CURLcode code = curl_easy_setopt(easy_, option, value);
    if (code != CURLE_OK && code != CURLE_NOT_BUILT_IN) ok_ = false;
    return *this;
  }
  bool ok() const { return ok_; }

 private:
  CURL* easy_;
  bool ok_ = true;
};

// The body is handed to libcurl in place, not copied: the request lives in
// the transfer's state as long as the handle does, and a large upload would
// otherwise be held twice in this process.
void set_method_and_body(Options& options, const HttpRequest& request) {
  const auto& body = request.body;
  const auto size = static_cast<curl_off_t>(body ? body->size() : 0);
  const char* bytes = body && !body->empty() ? reinterpret_cast<const char*>(body->data()) : "";
  if (request.method == "GET" && !body) {
    options.set(CURLOPT_HTTPGET, 1L);
  } else if (request.method == "HEAD" && !body) {
    options.set(CURLOPT_NOBODY, 1L);
  } else if (request.method == "POST") {
    options.set(CURLOPT_POSTFIELDSIZE_LARGE, size).set(CURLOPT_POSTFIELDS, bytes);
  } else {
    options.set(CURLOPT_CUSTOMREQUEST, request.method.c_str());
    if (body) options.set(CURLOPT_POSTFIELDSIZE_LARGE, size).set(CURLOPT_POSTFIELDS, bytes);
  }
}

void set_proxy(Options& options, const HttpRequest& request) {
  if (!request.proxy) return;  // libcurl reads the proxy environment itself
  const auto& proxy = *request.proxy;
  options.set(CURLOPT_PROXY, proxy.url.c_str());
  // The explicit proxy serves every host unless it names its own exceptions.
  options.set(CURLOPT_NOPROXY, proxy.no_proxy ? proxy.no_proxy->c_str() : "");
  if (proxy.username) options.set(CURLOPT_PROXYUSERNAME, proxy.username->c_str());
  if (proxy.password) options.set(CURLOPT_PROXYPASSWORD, proxy.password->c_str());
}

bool has_default_ca_file(CURL* easy) {
  char* file = nullptr;
  curl_easy_getinfo(easy, CURLINFO_CAINFO, &file);
  return file != nullptr && file[0] != '\0';
}

void set_trust(Options& options, CURL* easy) {
  // Never relaxed: there is no option to turn these off.
  options.set(CURLOPT_SSL_VERIFYPEER, 1L).set(CURLOPT_SSL_VERIFYHOST, 2L);
  options.set(CURLOPT_PROXY_SSL_VERIFYPEER, 1L).set(CURLOPT_PROXY_SSL_VERIFYHOST, 2L);
  const std::string bundle = extra_ca_bundle();
  if (!bundle.empty()) {
    options.set(CURLOPT_CAINFO, bundle.c_str()).set(CURLOPT_PROXY_CAINFO, bundle.c_str());
  }
  if (bundle.empty() && !has_default_ca_file(easy)) return;
  // The roots come from the bundle file alone: libcurl keeps a store parsed
  // from a file in the multi handle for the next connections, but parses it
  // again for every connection while a CA directory is set too. The system's
  // directory holds the same roots as its bundle (both are made from one
  // list).
  options.set_where_built(CURLOPT_CAPATH, static_cast<char*>(nullptr))
      .set_where_built(CURLOPT_PROXY_CAPATH, static_cast<char*>(nullptr))
      .set(CURLOPT_CA_CACHE_TIMEOUT, kTrustStoreLifetimeSeconds);
}

void set_time_limits(Options& options, const HttpRequest& request) {
  // At least 1 ms: libcurl reads 0 as its own default.
  auto at_least_1ms = [](std::chrono::milliseconds limit) {
    return std::max(1L, static_cast<long>(limit.count()));
  };
  if (request.connect_timeout) {
    options.set(CURLOPT_CONNECTTIMEOUT_MS, at_least_1ms(*request.connect_timeout));
  } else if (request.stall_limit) {
    options.set(CURLOPT_CONNECTTIMEOUT_MS, at_least_1ms(*request.stall_limit));
  }
  if (request.total_timeout) {
    options.set(CURLOPT_TIMEOUT_MS, at_least_1ms(*request.total_timeout));
  }
  if (request.stall_limit) {
    // libcurl skips this check while the transfer is paused for its reader.
    options.set(CURLOPT_LOW_SPEED_LIMIT, 1L)
        .set(CURLOPT_LOW_SPEED_TIME, std::max(1L, static_cast<long>(request.stall_limit->count())));
  }
}

}  // namespace

Result<void> configure_transfer(TransferState& state) {
  const HttpRequest& request = state.request;
  state.easy = curl_easy_init();
  if (!state.easy) return make_error("builder error for url (" + request.url + ")");
  state.header_list = build_header_list(request);

  Options options(state.easy);
  options.set(CURLOPT_URL, request.url.c_str())
      .set(CURLOPT_PROTOCOLS_STR, "http,https")
      .set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https")
      .set(CURLOPT_PATH_AS_IS, 1L)  // the URL layer already normalised the path
      .set(CURLOPT_NOSIGNAL, 1L)
      .set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS))
      .set(CURLOPT_BUFFERSIZE, kBufferSize)
      .set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L)
      .set(CURLOPT_HTTPHEADER, state.header_list)
      .set(CURLOPT_HEADERFUNCTION, on_header)
      .set(CURLOPT_HEADERDATA, &state)
      .set(CURLOPT_WRITEFUNCTION, on_body)
      .set(CURLOPT_WRITEDATA, &state)
      .set(CURLOPT_ERRORBUFFER, state.error_buffer)
      .set(CURLOPT_PRIVATE, static_cast<void*>(&state));  // how the network loop finds it
  // A kept-alive connection goes back to the multi handle's cache for a later
  // request to the same place with the same settings; no TLS session is
  // resumed on a new connection.
  options.set(CURLOPT_SSL_SESSIONID_CACHE, 0L);
  if (!request.user_agent.empty() && !has_header(request, "user-agent")) {
    options.set(CURLOPT_USERAGENT, request.user_agent.c_str());
  }
  options.set(CURLOPT_FOLLOWLOCATION, request.redirects.follow ? 1L : 0L);
  if (request.redirects.follow) {
    options.set(CURLOPT_MAXREDIRS, static_cast<long>(request.redirects.max));
  }
  set_time_limits(options, request);
  set_method_and_body(options, request);
  set_proxy(options, request);
  set_trust(options, state.easy);
  if (!options.ok()) return make_error("builder error for url (" + request.url + ")");
  return {};
}

std::string failure_message(const TransferState& state, CURLcode code, bool head_seen) {
  char* effective = nullptr;
  curl_easy_getinfo(state.easy, CURLINFO_EFFECTIVE_URL, &effective);
  const std::string url = effective ? effective : state.request.url;
  if (head_seen) return "request or response body error for url (" + url + ")";
  if (code == CURLE_TOO_MANY_REDIRECTS) return "error following redirect for url (" + url + ")";
  return "error sending request for url (" + url + ")";
}

namespace {
std::mutex g_extra_bundle_mutex;
std::string g_extra_bundle;
}  // namespace

std::string extra_ca_bundle() {
  std::lock_guard lock(g_extra_bundle_mutex);
  return g_extra_bundle;
}

void set_extra_ca_bundle(std::string path) {
  std::lock_guard lock(g_extra_bundle_mutex);
  g_extra_bundle = std::move(path);
}

}  // namespace ivz::net::detail
