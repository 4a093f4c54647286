// Sends a prepared request hop by hop: each hop goes out without libcurl's
// redirect following, with the cookies the jar has for its URL, and the
// Set-Cookie values of each response (redirects included) go back into the
// jar before the next hop starts. Nothing waits on a thread: each head is
// handled by a task posted to the runtime.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "base/result.h"
#include "http/cookie_provider.h"
#include "http/fetch_request.h"
#include "net/http_client.h"

namespace ivz::http {

inline constexpr const char* kRequestCanceled = "Request canceled";

// Where a send runs: the client, the shared jar, and how work leaves the
// network thread (the task runtime's spawn).
struct SendEnvironment {
  net::HttpClient* client = nullptr;
  CookieProvider* jar = nullptr;
  std::function<void(std::function<void()>)> post;
};

// The final response: its head, and the transfer whose body is still to be read.
struct FinalResponse {
  net::HttpResponseHead head;
  std::unique_ptr<net::HttpTransfer> transfer;
};

class FetchSender : public std::enable_shared_from_this<FetchSender> {
 public:
  using Done = std::function<void(Result<FinalResponse>)>;

  // Starts the first hop; `done` runs once, on a runtime task or on the
  // thread that cancels.
  static std::shared_ptr<FetchSender> start(NetworkFetch fetch, SendEnvironment environment,
                                            Done done);

  // Stops the send; `done` gets "Request canceled" unless it already ran.
  void cancel();

  FetchSender(NetworkFetch fetch, SendEnvironment environment, Done done);

 private:
  void start_hop();
  void on_head(Result<net::HttpResponseHead> head);
  // Stores the response's cookies; the next hop, or nothing for the final response.
  Result<std::optional<Hop>> next_hop(const net::HttpResponseHead& head);
  net::HttpRequest request_for(const Hop& hop) const;
  void finish(Result<FinalResponse> result);

  const NetworkFetch fetch_;
  const SendEnvironment environment_;

  // Hops run one after the other (each starts from the previous one's head
  // task), so only what cancel() touches needs the lock.
  Hop hop_;                      // the hop in flight
  std::uint32_t redirects_ = 0;  // redirects followed so far

  std::mutex mutex_;
  std::unique_ptr<net::HttpTransfer> transfer_;
  Done done_;  // empty once the send has ended
};

}  // namespace ivz::http
