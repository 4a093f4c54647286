#include "update/download.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <limits>

#include "net/reason_phrase.h"

namespace ivz {
namespace {

constexpr std::uint32_t kMaxRedirects = 10;
// A Content-Length is only a hint for the first allocation; a server that
// announces a huge body must send it before the buffer grows that far.
constexpr std::uint64_t kMaxReservation = 256ull << 20;

net::HttpRequest http_request(const DownloadRequest& download) {
  net::HttpRequest request;
  request.url = download.url;
  request.headers = download.headers;
  if (!net::find_header(request.headers, "accept")) {
    request.headers.emplace_back("Accept", "application/octet-stream");
  }
  request.user_agent = download.user_agent;
  request.total_timeout = download.timeout;
  request.proxy = download.proxy;
  request.redirects = net::RedirectPolicy::limited(kMaxRedirects);
  return request;
}

std::optional<std::uint64_t> content_length_of(const net::HttpResponseHead& head) {
  const auto header = net::find_header(head.headers, "content-length");
  if (!header) return std::nullopt;
  return parse_content_length(*header);
}

// Filling a fresh buffer of many MiB page by page spends more time in page
// faults than in copying; large pages take 512 times fewer. Only a hint.
void prefer_large_pages(const std::vector<std::uint8_t>& body) {
  constexpr std::uintptr_t kLargePage = 2u << 20;
  const auto start = reinterpret_cast<std::uintptr_t>(body.data());
  const std::uintptr_t first = (start + kLargePage - 1) & ~(kLargePage - 1);
  const std::uintptr_t end = (start + body.capacity()) & ~(kLargePage - 1);
  if (end > first) madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
}

// Every piece appended, reported and handed on; "Finished" only when the body
// ended without an error.
Result<std::vector<std::uint8_t>> read_body(net::HttpTransfer& transfer,
                                            std::optional<std::uint64_t> content_length,
                                            const ProgressSink& progress, const PieceSink& pieces) {
  std::vector<std::uint8_t> body;
  if (content_length) {
    body.reserve(std::min(*content_length, kMaxReservation));
    prefer_large_pages(body);
  }
  bool started = false;
  while (true) {
    auto chunk = transfer.read();
    if (!chunk) return make_error(chunk.error());
    if (!*chunk) break;
    if ((*chunk)->empty()) continue;
    if (!started) {
      progress(download_started_event(content_length));
      started = true;
    }
    progress(download_progress_event((*chunk)->size()));
    body.insert(body.end(), (*chunk)->begin(), (*chunk)->end());
    if (pieces) pieces(**chunk);
  }
  progress(download_finished_event());
  return body;
}

}  // namespace

nlohmann::ordered_json download_started_event(std::optional<std::uint64_t> content_length) {
  nlohmann::ordered_json data = {{"contentLength", nullptr}};
  if (content_length) data["contentLength"] = *content_length;
  return {{"event", "Started"}, {"data", std::move(data)}};
}

nlohmann::ordered_json download_progress_event(std::uint64_t chunk_length) {
  return {{"event", "Progress"}, {"data", {{"chunkLength", chunk_length}}}};
}

nlohmann::ordered_json download_finished_event() { return {{"event", "Finished"}}; }

std::optional<std::uint64_t> parse_content_length(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    if (value > (kMax - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

std::string download_status_error(int status) {
  const std::string_view phrase = net::reason_phrase(status);
  return "`Download request failed with status: " + std::to_string(status) + " " +
         (phrase.empty() ? std::string("<unknown status code>") : std::string(phrase)) + "`";
}

Result<std::vector<std::uint8_t>> download_release(net::HttpClient& client,
                                                   const DownloadRequest& request,
                                                   const ProgressSink& progress,
                                                   const PieceSink& pieces) {
  auto transfer = client.start(http_request(request));
  if (!transfer) return make_error(transfer.error());
  auto head = (*transfer)->head();
  if (!head) return make_error(head.error());
  if (head->status < 200 || head->status > 299) {
    return make_error(download_status_error(head->status));
  }
  return read_body(**transfer, content_length_of(*head), progress, pieces);
}

}  // namespace ivz
