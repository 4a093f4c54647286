#include "update/download.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <limits>
#include <memory>
#include <mutex>
#include <utility>

#include "net/reason_phrase.h"
#include "platform/memory.h"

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

using ChunkResult = Result<std::optional<net::BodyChunk>>;
using Body = std::vector<std::uint8_t>;

// A step takes at most about this much before it lets other tasks run: the
// client's queue can refill as fast as a step empties it.
constexpr std::size_t kBytesPerStep = 1 << 20;

// One download in progress. The network thread only hands answers to the
// step runner; every other member is touched by one step at a time.
class ReleaseDownload : public std::enable_shared_from_this<ReleaseDownload> {
 public:
  ReleaseDownload(StepRunner run, ProgressSink progress, ChunkSink chunks, DownloadDone done)
      : run_(std::move(run)),
        progress_(std::move(progress)),
        chunks_(std::move(chunks)),
        done_(std::move(done)) {}

  void start(net::HttpClient& client, const DownloadRequest& request) {
    auto transfer = client.start(http_request(request));
    if (!transfer) {
      finish_in_step(transfer.failure());
      return;
    }
    transfer_ = std::move(transfer).value();
    transfer_->on_head([self = shared_from_this()](Result<net::HttpResponseHead> head) mutable {
      // The step, not the network thread, keeps the download alive.
      auto run = self->run_;
      run([self = std::move(self), head = std::move(head)]() mutable {
        self->take_head(std::move(head));
      });
    });
  }

 private:
  void finish_in_step(Result<Body> result) {
    auto run = run_;
    run([self = shared_from_this(), result = std::move(result)]() mutable {
      self->finish(std::move(result));
    });
  }

  void take_head(Result<net::HttpResponseHead> head) {
    if (!head) return finish(head.failure());
    if (head->status < 200 || head->status > 299) {
      return finish(make_error(download_status_error(head->status)));
    }
    content_length_ = content_length_of(*head);
    if (content_length_) {
      body_.reserve(std::min(*content_length_, kMaxReservation));
      platform::prefer_large_pages(body_.data(), body_.capacity());
    }
    read_queued();
  }

  // Takes the chunks the client already holds (on_chunk answers at once
  // then), until a read has to wait: its answer comes through
  // chunk_arrived, on the network thread.
  void read_queued() {
    const std::size_t step_start = body_.size();
    for (;;) {
      {
        std::lock_guard lock(mutex_);
        reading_ = true;  // an answer given during on_chunk is this loop's
      }
      transfer_->on_chunk([self = shared_from_this()](ChunkResult chunk) mutable {
        chunk_arrived(std::move(self), std::move(chunk));
      });
      std::optional<ChunkResult> ready;
      {
        std::lock_guard lock(mutex_);
        reading_ = false;
        ready.swap(answer_);
      }
      if (!ready) return;
      if (!take(std::move(*ready))) return;
      if (body_.size() - step_start >= kBytesPerStep) {
        auto run = run_;
        run([self = shared_from_this()] { self->read_queued(); });
        return;
      }
    }
  }

  static void chunk_arrived(std::shared_ptr<ReleaseDownload> self, ChunkResult chunk) {
    {
      std::lock_guard lock(self->mutex_);
      if (self->reading_) {
        self->answer_ = std::move(chunk);
        return;
      }
    }
    auto run = self->run_;
    run([self = std::move(self), chunk = std::move(chunk)]() mutable {
      if (self->take(std::move(chunk))) self->read_queued();
    });
  }

  // Every chunk appended, reported and handed on; "Finished" only when the
  // body ended without an error. False once the download is over.
  bool take(ChunkResult next) {
    if (!next) {
      finish(next.failure());
      return false;
    }
    if (!*next) {
      progress_(download_finished_event());
      finish(std::move(body_));
      return false;
    }
    const net::BodyChunk& chunk = **next;
    if (chunk.empty()) return true;
    if (!started_) {
      progress_(download_started_event(content_length_));
      started_ = true;
    }
    progress_(download_progress_event(chunk.size()));
    body_.insert(body_.end(), chunk.begin(), chunk.end());
    if (chunks_) chunks_(chunk);
    return true;
  }

  void finish(Result<Body> result) {
    transfer_.reset();  // an unread rest (of a refused status) is cancelled
    auto done = std::move(done_);
    done(std::move(result));
  }

  StepRunner run_;
  ProgressSink progress_;
  ChunkSink chunks_;
  DownloadDone done_;
  std::unique_ptr<net::HttpTransfer> transfer_;
  std::optional<std::uint64_t> content_length_;
  Body body_;
  bool started_ = false;

  std::mutex mutex_;  // read_queued and chunk_arrived
  bool reading_ = false;
  std::optional<ChunkResult> answer_;
};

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

void start_release_download(net::HttpClient& client, const DownloadRequest& request, StepRunner run,
                            ProgressSink progress, ChunkSink chunks, DownloadDone done) {
  auto download = std::make_shared<ReleaseDownload>(std::move(run), std::move(progress),
                                                    std::move(chunks), std::move(done));
  download->start(client, request);
}

Result<std::vector<std::uint8_t>> download_release(net::HttpClient& client,
                                                   const DownloadRequest& request,
                                                   const ProgressSink& progress,
                                                   const ChunkSink& chunks) {
  StepsOnThisThread steps;
  std::optional<Result<Body>> outcome;
  bool finished = false;
  start_release_download(client, request, steps.runner(), progress, chunks,
                         [&](Result<Body> result) {
                           outcome = std::move(result);
                           finished = true;
                         });
  steps.run_until(finished);
  return std::move(*outcome);
}

}  // namespace ivz
