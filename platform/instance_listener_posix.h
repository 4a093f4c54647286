// The holder's end of the claim's socket: answers later starts on a thread
// of its own. One poll() loop serves every connection at once, each under a
// deadline for its whole message, so an idle, trickling or flooding peer
// delays no other start and stalls no window.
#pragma once

#include <poll.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/result.h"
#include "platform/instance_claim.h"

namespace ivz::platform::instance {

class Listener {
 public:
  // Serves `listen_fd` (a listening, non-blocking socket the caller keeps
  // open until stop()) until stopped.
  static Result<std::unique_ptr<Listener>> start(int listen_fd, InstanceClaim::Presenter presenter,
                                                 const InstanceClaim::Limits& limits);
  ~Listener();  // stops

  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  // Ends the serving; connections still open are closed unanswered (their
  // starts ask again and find the claim free or a new holder).
  void stop();

 private:
  using Clock = std::chrono::steady_clock;
  struct Peer {
    int fd;
    Clock::time_point deadline;
    std::string received;
  };

  Listener(int listen_fd, InstanceClaim::Presenter presenter, const InstanceClaim::Limits& limits,
           int wake_read, int wake_write);

  void serve();
  bool accepting() const;
  int wait_in_milliseconds() const;
  void read_from_ready_peers(const std::vector<pollfd>& watched);
  bool read_from(Peer& peer);
  void answer(const Peer& peer);
  std::string_view answer_to_present();
  void hang_up_on_late_peers();
  void accept_peers();

  const int listen_fd_;
  const InstanceClaim::Presenter presenter_;
  const InstanceClaim::Limits limits_;
  const int wake_read_;
  const int wake_write_;
  std::vector<Peer> peers_;
  // After a failed accept (out of descriptors): accepting resumes then, so
  // that the loop does not spin on a queue it cannot take from.
  Clock::time_point accept_again_{};
  // Whether a present is on its way to the main loop; shared with its
  // `done`, which may run after the listener is gone.
  const std::shared_ptr<std::atomic<bool>> present_pending_ =
      std::make_shared<std::atomic<bool>>(false);
  std::atomic<bool> stopping_ = false;
  std::thread thread_;
};

}  // namespace ivz::platform::instance
