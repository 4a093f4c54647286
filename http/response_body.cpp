#include "http/response_body.h"

namespace ivz::http {
namespace {

// How much one reply may carry when chunks are already waiting: the chunks
// are joined whole (never split) up to about this size.
constexpr std::size_t kJoinLimit = 1024 * 1024;

}  // namespace

// https://fetch.spec.whatwg.org/#null-body-status
bool is_null_body_status(int status) {
  return status == 101 || status == 103 || status == 204 || status == 205 || status == 304;
}

ResponseBody::ResponseBody(std::unique_ptr<net::HttpTransfer> transfer)
    : transfer_(std::move(transfer)) {}

ResponseBody::ResponseBody(std::vector<std::uint8_t> bytes) : ended_(true) {
  if (!bytes.empty()) {
    held_bytes_ = bytes.size();
    held_.push_back(std::move(bytes));
  }
}

ResponseBody::~ResponseBody() = default;

void ResponseBody::read(ReadDone done) {
  std::unique_lock lock(mutex_);
  if (reader_) {
    lock.unlock();
    done(make_error("a read of this body is already waiting"));
    return;
  }
  // Take every chunk the transfer already has without waiting. The page
  // gets them joined in one reply: it treats the body as one stream of
  // bytes, and nothing relies on where one network chunk ended.
  while (transfer_ && !pulling_ && !ended_ && !error_ && held_bytes_ < kJoinLimit) {
    pulling_ = true;
    lock.unlock();
    // Answers at once (on this thread) when a chunk is queued; otherwise
    // later, from the network thread.
    transfer_->on_chunk([self = shared_from_this()](Result<std::optional<net::BodyChunk>> chunk) {
      self->on_chunk(std::move(chunk));
    });
    lock.lock();
  }
  auto reply = take_reply();
  if (!reply) {
    reader_ = std::move(done);
    return;
  }
  lock.unlock();
  done(std::move(*reply));
}

void ResponseBody::on_chunk(Result<std::optional<net::BodyChunk>> chunk) {
  ReadDone reader;
  std::optional<Result<std::optional<std::vector<std::uint8_t>>>> reply;
  {
    std::lock_guard lock(mutex_);
    pulling_ = false;
    if (!chunk) {
      error_ = chunk.error();
    } else if (!*chunk) {
      ended_ = true;
    } else if (!(*chunk)->empty()) {
      held_bytes_ += (*chunk)->size();
      held_.push_back(std::move(**chunk));
    }
    if (!reader_) return;  // kept for the next read
    reply = take_reply();
    if (!reply) {
      // An empty chunk: ask for the next one for the waiting read.
      pulling_ = true;
    } else {
      reader = std::move(reader_);
      reader_ = nullptr;
    }
  }
  if (reader) {
    reader(std::move(*reply));
    return;
  }
  transfer_->on_chunk([self = shared_from_this()](Result<std::optional<net::BodyChunk>> next) {
    self->on_chunk(std::move(next));
  });
}

std::optional<Result<std::optional<std::vector<std::uint8_t>>>> ResponseBody::take_reply() {
  using ReadReply = Result<std::optional<std::vector<std::uint8_t>>>;
  if (!held_.empty()) {
    std::vector<std::uint8_t> data;
    if (held_.size() == 1) {
      data = std::move(held_.front());
    } else {
      data.reserve(held_bytes_ + 1);
      for (const auto& chunk : held_) data.insert(data.end(), chunk.begin(), chunk.end());
    }
    held_.clear();
    held_bytes_ = 0;
    data.push_back(0);  // "data follows" marker
    return ReadReply(std::optional<std::vector<std::uint8_t>>(std::move(data)));
  }
  if (error_) return ReadReply(Error{*error_});
  if (ended_) return ReadReply(std::optional<std::vector<std::uint8_t>>());
  return std::nullopt;
}

void ResponseBody::close() {
  {
    std::lock_guard lock(mutex_);
    held_.clear();
    held_bytes_ = 0;
  }
  // Ends the transfer: a waiting read fails, and libcurl lets go of the
  // connection.
  if (transfer_) transfer_->cancel();
}

net::HttpTransfer::Backlog ResponseBody::backlog() {
  net::HttpTransfer::Backlog backlog;
  if (transfer_) backlog = transfer_->backlog();
  std::lock_guard lock(mutex_);
  backlog.queued_bytes += held_bytes_;
  return backlog;
}

}  // namespace ivz::http
