// The network thread of the HTTP client. It owns one libcurl multi handle and
// drives every transfer of its client; other threads only post commands (add,
// cancel, resume), which wake it.
//
// A transfer's easy handle carries its TransferState in CURLOPT_PRIVATE, and
// the state knows its slot in the loop's table of running transfers: a
// finished transfer is found, and any transfer removed, without a search.
//
// The multi handle keeps libcurl's caches between transfers: idle kept-alive
// connections (reused by a later request with the same host, proxy and TLS
// settings) and the parsed trust store. Each running transfer still has a
// connection of its own; HTTP/2 streams are not multiplexed, because libcurl
// 7.88 can stall every stream of a connection when one of them is paused.
//
// libcurl's failures: a transfer the multi handle refuses fails alone with
// "error sending request ...". When perform or poll fails, or a wake-up
// cannot be sent, the multi handle can no longer be trusted to drive its
// transfers: each of them fails with the text for where it stopped, and a
// fresh multi handle takes over, so the thread neither spins on a broken
// handle nor leaves a reader waiting. Bad handles are broken invariants.
#pragma once

#include <curl/curl.h>

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "net/http_transfer_state.h"

namespace ivz::net::detail {

void init_libcurl_once();

class NetworkLoop {
 public:
  NetworkLoop();
  ~NetworkLoop();  // stop()

  // Whatever still runs ends as failed; joins the thread. Commands posted
  // afterwards are dropped: nothing is left to drive them.
  void stop();
  NetworkLoop(const NetworkLoop&) = delete;
  NetworkLoop& operator=(const NetworkLoop&) = delete;

  void add(std::shared_ptr<TransferState> state);
  // The consumer side already shows the cancellation; this releases libcurl's.
  void cancel(std::shared_ptr<TransferState> state);
  // Continues a transfer paused for a full queue.
  void resume(std::shared_ptr<TransferState> state);

 private:
  enum class Action { kAdd, kCancel, kResume };
  struct Command {
    Action action;
    std::shared_ptr<TransferState> state;
  };

  void post(Command command);
  void wake_locked();
  void run();
  void drive();
  void apply(Command& command);
  void start(const std::shared_ptr<TransferState>& state);
  void continue_paused(TransferState& state);
  void collect_finished();
  // Takes a running transfer out of the multi handle and out of its slot.
  std::shared_ptr<TransferState> detach(TransferState& state);
  std::shared_ptr<TransferState> take_slot(TransferState& state);
  void renew_multi(CURLMcode failure);

  // Set up before the thread starts; replaced only by the network thread,
  // under `mutex_` (posting threads wake it under the same lock).
  CURLM* multi_ = nullptr;

  std::mutex mutex_;
  std::condition_variable commands_posted_;  // for the wait after a failed poll
  std::vector<Command> commands_;
  bool stopping_ = false;
  bool wake_failed_ = false;  // a wake-up could not be sent: the handle is suspect

  // Network thread only: the running transfers; each knows its own slot.
  std::vector<std::shared_ptr<TransferState>> running_;

  std::thread thread_;
};

}  // namespace ivz::net::detail
