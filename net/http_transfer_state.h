// Internals of the HTTP client shared by its source files: the state of one
// transfer, the calls that deliver to its consumer, and the libcurl set-up of
// a request. The network thread itself is in net/network_loop.h.
#pragma once

#include <curl/curl.h>

#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/http_client.h"

namespace ivz::net::detail {

// Bytes a consumer may leave unread before its transfer is paused.
inline constexpr std::size_t kQueueLimit = 1024 * 1024;
// A paused transfer goes on once the consumer has read down to this much:
// resuming as soon as one chunk is read would pause again at the next chunk,
// one wake-up of the network thread per chunk.
inline constexpr std::size_t kResumeBelow = kQueueLimit / 4;

struct TransferState {
  // Shared with the consumer, under `mutex`.
  std::mutex mutex;
  std::optional<HttpResponseHead> head;
  std::optional<std::string> error;  // the failure, once there is one
  bool finished = false;             // the whole body has arrived
  bool cancelled = false;
  bool paused = false;  // the network side waits for a read
  std::deque<BodyChunk> chunks;
  std::size_t queued_bytes = 0;
  HttpTransfer::HeadCallback head_waiter;
  HttpTransfer::ChunkCallback chunk_waiter;
  std::string failure_detail;

  // Network thread only.
  static constexpr std::size_t kNotRunning = static_cast<std::size_t>(-1);
  std::size_t loop_slot = kNotRunning;  // its place among the loop's running transfers
  HttpRequest request;
  CURL* easy = nullptr;
  curl_slist* header_list = nullptr;
  char error_buffer[CURL_ERROR_SIZE] = {};
  int pending_status = 0;  // the response head being read
  HeaderList pending_headers;
  bool skipping_redirect = false;  // a redirect libcurl follows: not the answer

  ~TransferState();
};

// Calls made on the network thread as the transfer progresses.
void deliver_head(TransferState& state);
// Returns false when the consumer's queue is full (the chunk was not taken).
bool deliver_chunk(TransferState& state, const char* data, std::size_t size);
// The end of the transfer: `code` from libcurl; `detail`, when given, is
// what failure_detail() shows instead of libcurl's own words.
void deliver_end(TransferState& state, CURLcode code, std::string_view detail = {});

// Makes the easy handle of a request (on the caller's thread, before the
// network thread sees it); "builder error ..." when libcurl refuses an option.
Result<void> configure_transfer(TransferState& state);

// The failure texts, by where the transfer stopped.
std::string failure_message(const TransferState& state, CURLcode code, bool head_seen);

// The CA bundle file every transfer uses instead of the system's when a test
// root was added (the system's roots plus the test roots); empty otherwise.
// Only the test hook library sets it.
std::string extra_ca_bundle();
void set_extra_ca_bundle(std::string path);

}  // namespace ivz::net::detail
