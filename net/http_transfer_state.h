// Internals of the HTTP client shared by its source files: the state of one
// transfer, the network thread, and the libcurl set-up of a request.
#pragma once

#include <curl/curl.h>

#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "net/http_client.h"

namespace ivz::net::detail {

// Bytes a consumer may leave unread before its transfer is paused.
inline constexpr std::size_t kQueueLimit = 1024 * 1024;
// A paused transfer goes on once the consumer has read down to this much:
// resuming as soon as one piece is read would pause again at the next piece,
// one wake-up of the network thread per piece.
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
void deliver_end(TransferState& state, CURLcode code);

// Makes the easy handle of a request (on the caller's thread, before the
// network thread sees it); "builder error ..." when libcurl refuses an option.
Result<void> configure_transfer(TransferState& state);

// The failure texts, by where the transfer stopped.
std::string failure_message(const TransferState& state, CURLcode code, bool head_seen);

class NetworkLoop {
 public:
  NetworkLoop();
  ~NetworkLoop();

  void add(std::shared_ptr<TransferState> state);
  void cancel(std::shared_ptr<TransferState> state);
  void resume(std::shared_ptr<TransferState> state);

 private:
  enum class Action { kAdd, kCancel, kResume };
  struct Command {
    Action action;
    std::shared_ptr<TransferState> state;
  };

  void post(Command command);
  void run();
  void apply(Command& command);
  void collect_finished();
  void remove(const std::shared_ptr<TransferState>& state);

  CURLM* multi_ = nullptr;
  std::mutex mutex_;
  std::vector<Command> commands_;
  bool stopping_ = false;
  std::vector<std::shared_ptr<TransferState>> active_;  // network thread only
  std::thread thread_;
};

void init_libcurl_once();

// The CA bundle file every transfer uses instead of the system's when a test
// root was added (the system's roots plus the test roots); empty otherwise.
// Only the test hook library sets it.
std::string extra_ca_bundle();
void set_extra_ca_bundle(std::string path);

}  // namespace ivz::net::detail
