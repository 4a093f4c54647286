// The meeting point of a transfer's two sides: the network thread delivers
// the head, chunks and the end; the consumer takes them, and its reads resume
// a transfer that was paused for a full queue.
#include <future>

#include "net/http_transfer_state.h"
#include "net/network_loop.h"

namespace ivz::net {
namespace detail {

// Either pointer may still be null if set-up stopped early. The easy handle goes first because
// libcurl keeps a pointer to the header list rather than a copy.
TransferState::~TransferState() {
  if (easy) curl_easy_cleanup(easy);
  if (header_list) curl_slist_free_all(header_list);
}

// Publishes the head once and wakes a waiting on_head. The callback runs after the lock is
// released, since it may call back into the transfer, which takes the same mutex.
void deliver_head(TransferState& state) {
  HttpTransfer::HeadCallback waiter;
  HttpResponseHead head;
  {
    std::lock_guard lock(state.mutex);
    // deliver_end calls this again on success, so a head already delivered, or a cancelled
    // transfer, must leave everything as it is.
    if (state.head || state.error) return;
    char* url = nullptr;
    curl_easy_getinfo(state.easy, CURLINFO_EFFECTIVE_URL, &url);
    state.head = HttpResponseHead{state.pending_status, std::move(state.pending_headers),
                                  url ? std::string(url) : state.request.url};
    head = *state.head;
    waiter = std::move(state.head_waiter);
  }
  if (waiter) waiter(std::move(head));
}

bool deliver_chunk(TransferState& state, const char* text, std::size_t size) {
  const auto* data = reinterpret_cast<const std::uint8_t*>(text);
  HttpTransfer::ChunkCallback waiter;
  {
    std::lock_guard lock(state.mutex);
    // on_chunk leaves a waiter only when the queue is empty, so handing the chunk straight to it
    // cannot overtake earlier bytes.
    if (state.chunk_waiter) {
      waiter = std::move(state.chunk_waiter);
    } else {
      // The limit is tested before the chunk is added, so the queue can pass it by one chunk: with
      // 1,048,575 bytes queued, 16,384 more are taken, making 1,064,959, and the next chunk is
      // refused.
      if (state.queued_bytes >= kQueueLimit) {
        state.paused = true;
        return false;
      }
      state.chunks.emplace_back(data, data + size);
      state.queued_bytes += size;
      return true;
    }
  }
  waiter(std::optional<BodyChunk>(BodyChunk(data, data + size)));
  return true;
}

void deliver_end(TransferState& state, CURLcode code, std::string_view detail) {
  // This must come before the lock below: deliver_head takes the same mutex, which is not
  // recursive.
  if (code == CURLE_OK) deliver_head(state);  // a body-less answer has its head only now
  HttpTransfer::HeadCallback head_waiter;
  HttpTransfer::ChunkCallback chunk_waiter;
  {
    std::lock_guard lock(state.mutex);
    if (state.error) return;  // cancelled: the consumer already knows
    if (code == CURLE_OK) {
      state.finished = true;
    } else {
      state.error = failure_message(state, code, state.head.has_value());
      state.failure_detail = !detail.empty()         ? std::string(detail)
                             : state.error_buffer[0] ? state.error_buffer
                                                     : curl_easy_strerror(code);
      head_waiter = std::move(state.head_waiter);
    }
    if (state.chunks.empty()) chunk_waiter = std::move(state.chunk_waiter);
  }
  // The error can be read without the lock because it is set at most once: both this function and
  // cancel() return early when it is present.
  if (head_waiter) head_waiter(Error{*state.error});
  if (chunk_waiter) {
    if (code == CURLE_OK) {
      chunk_waiter(std::optional<BodyChunk>());
    } else {
      chunk_waiter(Error{*state.error});
    }
  }
}

}  // namespace detail

HttpTransfer::HttpTransfer(std::shared_ptr<detail::TransferState> state, detail::NetworkLoop& loop)
    : state_(std::move(state)), loop_(loop) {}

// Dropping a transfer that still runs cancels it, so callbacks still waiting are called with an
// error from inside this destructor.
HttpTransfer::~HttpTransfer() {
  bool running = false;
  {
    std::lock_guard lock(state_->mutex);
    running = !state_->finished && !state_->error;
  }
  if (running) cancel();
}

void HttpTransfer::on_head(HeadCallback done) {
  std::optional<Result<HttpResponseHead>> answer;
  {
    std::lock_guard lock(state_->mutex);
    // The head is looked at before the error, so a transfer that broke off in its body still
    // reports its head; the failure then comes from on_chunk.
    if (state_->head) {
      answer.emplace(*state_->head);
    } else if (state_->error) {
      answer.emplace(Error{*state_->error});
    } else {
      state_->head_waiter = std::move(done);
      return;
    }
  }
  done(std::move(*answer));
}

void HttpTransfer::on_chunk(ChunkCallback done) {
  std::optional<Result<std::optional<BodyChunk>>> answer;
  bool resume = false;
  {
    std::lock_guard lock(state_->mutex);
    IVZ_CHECK(!state_->chunk_waiter, "a second read while one still waits");
    // Queued chunks go out before the error or the end, so bytes that arrived ahead of a failure
    // are still read.
    if (!state_->chunks.empty()) {
      BodyChunk chunk = std::move(state_->chunks.front());
      state_->chunks.pop_front();
      state_->queued_bytes -= chunk.size();
      answer.emplace(std::optional<BodyChunk>(std::move(chunk)));
    } else if (state_->error) {
      answer.emplace(Error{*state_->error});
    } else if (state_->finished) {
      answer.emplace(std::optional<BodyChunk>());
    } else {
      state_->chunk_waiter = std::move(done);
    }
    // Resumes at 262,144 queued bytes or fewer. Clearing the flag under the lock means one pause
    // leads to one resume command.
    if (state_->paused && state_->queued_bytes <= detail::kResumeBelow) {
      state_->paused = false;
      resume = true;
    }
  }
  // Posted after the transfer's lock is released, so the loop's mutex is not taken while this one
  // is held.
  if (resume) loop_.resume(state_);
  if (answer) done(std::move(*answer));
}

// Blocks until on_head answers. On the network thread it would wait forever for a head not yet
// there, as that same thread has to deliver it. The promise can be captured by reference because
// get() keeps this frame alive until the answer.
Result<HttpResponseHead> HttpTransfer::head() {
  std::promise<Result<HttpResponseHead>> promise;
  auto future = promise.get_future();
  on_head([&promise](Result<HttpResponseHead> head) { promise.set_value(std::move(head)); });
  return future.get();
}

Result<std::optional<BodyChunk>> HttpTransfer::read() {
  std::promise<Result<std::optional<BodyChunk>>> promise;
  auto future = promise.get_future();
  on_chunk(
      [&promise](Result<std::optional<BodyChunk>> chunk) { promise.set_value(std::move(chunk)); });
  return future.get();
}

Result<BodyChunk> HttpTransfer::read_all() {
  BodyChunk body;
  for (;;) {
    IVZ_TRY(chunk, read());
    // An empty optional marks the end of the body, so a response without one gives an empty
    // result.
    if (!chunk) return body;
    body.insert(body.end(), chunk->begin(), chunk->end());
  }
}

HttpTransfer::Backlog HttpTransfer::backlog() const {
  std::lock_guard lock(state_->mutex);
  return Backlog{state_->queued_bytes, state_->paused};
}

// Sets the error under the lock before telling the loop, so a deliver_end that comes later finds
// it and stays silent. The waiters are taken in the same step and called here, on the caller's
// thread.
void HttpTransfer::cancel() {
  HeadCallback head_waiter;
  ChunkCallback chunk_waiter;
  {
    std::lock_guard lock(state_->mutex);
    if (state_->finished || state_->error) return;
    state_->cancelled = true;
    state_->error = "request canceled";
    state_->chunks.clear();
    state_->queued_bytes = 0;
    head_waiter = std::move(state_->head_waiter);
    chunk_waiter = std::move(state_->chunk_waiter);
  }
  // Only posts a command: the network thread detaches the transfer later, and the shared pointer
  // in the command keeps the state alive until then.
  loop_.cancel(state_);
  if (head_waiter) head_waiter(Error{"request canceled"});
  if (chunk_waiter) chunk_waiter(Error{"request canceled"});
}

std::string HttpTransfer::failure_detail() const {
  std::lock_guard lock(state_->mutex);
  return state_->failure_detail;
}

}  // namespace ivz::net
