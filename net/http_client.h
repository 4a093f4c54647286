// The HTTP client of the host: one network thread drives a libcurl multi
// handle for every transfer of the process. A caller starts a request and gets
// an HttpTransfer: first the response head, then the body chunk by chunk as it
// arrives. A transfer whose consumer falls behind is paused until it reads
// again, so a slow reader never makes the body pile up in memory; a transfer
// may be cancelled at any time. No thread waits per request. A server that
// stops sending fails the transfer after the request's stall limit (60 s
// unless set otherwise).
//
// Idle kept-alive connections and the parsed trust store stay with the
// client: a later request to the same place with the same settings reuses
// the connection, and a new connection does not read the CA bundle again.
// The network thread is in net/network_loop.h.
//
// Certificates and host names are always verified. Errors are values whose
// texts are the ones the host services pass on unchanged:
//   "builder error[ for url (<url>)]"                   the request cannot be set up
//   "error sending request for url (<url>)"            connection, TLS, protocol, time-out,
//                                                      a stall before the head
//   "error following redirect for url (<url>)"         too many redirects
//   "request or response body error for url (<url>)"   the body failed after the head
//                                                      (a stall or time-out included)
//   "request canceled"                                 cancel() was called
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "net/http_request.h"

namespace ivz::net {

using BodyChunk = std::vector<std::uint8_t>;

namespace detail {
struct TransferState;
class NetworkLoop;
}  // namespace detail

// One request in flight. Callbacks run on the network thread (or at once on
// the calling thread when the answer is already there): keep them short, hand
// work elsewhere. Destroying an unfinished transfer cancels it.
class HttpTransfer {
 public:
  using HeadCallback = std::function<void(Result<HttpResponseHead>)>;
  // A chunk, or nothing at the end of the body, or the failure.
  using ChunkCallback = std::function<void(Result<std::optional<BodyChunk>>)>;

  HttpTransfer(std::shared_ptr<detail::TransferState> state, detail::NetworkLoop& loop);
  ~HttpTransfer();
  HttpTransfer(const HttpTransfer&) = delete;
  HttpTransfer& operator=(const HttpTransfer&) = delete;

  // Calls `done` once, with the head of the final response (after the
  // redirects the request allows) or the failure.
  void on_head(HeadCallback done);
  // Calls `done` once with the next chunk. At most one read may wait at a time.
  void on_chunk(ChunkCallback done);

  // Blocking forms for code that runs on a worker thread; the worker waits
  // for the network meanwhile (a command that may wait long uses the
  // callbacks above instead).
  Result<HttpResponseHead> head();
  Result<std::optional<BodyChunk>> read();
  // The rest of the body, in one buffer.
  Result<BodyChunk> read_all();

  // Stops the transfer; a waiting or later read fails with "request canceled".
  void cancel();

  // The body bytes that wait in the queue for a read, and whether the
  // transfer is paused until the consumer catches up.
  struct Backlog {
    std::size_t queued_bytes = 0;
    bool paused = false;
  };
  Backlog backlog() const;

  // libcurl's own words for a failure ("Connection refused", "SSL
  // certificate problem: ..."), for diagnostics; empty while nothing failed.
  std::string failure_detail() const;

 private:
  std::shared_ptr<detail::TransferState> state_;
  detail::NetworkLoop& loop_;
};

class HttpClient {
 public:
  HttpClient();   // starts the network thread
  ~HttpClient();  // stop()
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // The process's client; it lives until the process ends.
  static HttpClient& shared();

  // Checks the request and hands it to the network thread. A request that
  // cannot be set up (not an absolute http(s) URL, a method or header that is
  // not valid HTTP) fails here with "builder error ...".
  Result<std::unique_ptr<HttpTransfer>> start(HttpRequest request);

  // Ends every running transfer as failed and joins the network thread; a
  // later start() fails with "error sending request for url (<url>)". For
  // the exit: after it no thread of the client uses libcurl or the TLS
  // library, so the process's exit handlers may clean them up.
  void stop();

#if defined(IVZ_TEST_FLAVOUR) || defined(IVZ_HTTP_TEST_HOOKS)
  // Adds a CA certificate (PEM) to the roots every later transfer trusts, next
  // to the system's own. Only the test suites (IVZ_HTTP_TEST_HOOKS) and the
  // test flavour of the client (IVZ_TEST_FLAVOUR) can see this; a production
  // build has no way to widen its trust store.
  static void add_trusted_root_for_testing(std::string_view pem);
#endif

 private:
  std::unique_ptr<detail::NetworkLoop> loop_;
  std::shared_mutex stop_mutex_;  // shared by starts, exclusive for stop()
  bool stopped_ = false;
};

}  // namespace ivz::net
