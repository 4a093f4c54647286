#include "platform/instance_listener_posix.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <optional>

#include "platform/instance_socket_posix.h"
#include "platform/os_error.h"

namespace ivz::platform::instance {
namespace {

// The first entries of the poll set; the peers follow in their order.
constexpr std::size_t kWakeEntry = 0;
constexpr std::size_t kListenEntry = 1;
constexpr std::size_t kFirstPeerEntry = 2;

}  // namespace

Result<std::unique_ptr<Listener>> Listener::start(int listen_fd,
                                                  InstanceClaim::Presenter presenter,
                                                  const InstanceClaim::Limits& limits) {
  int wake[2];
  if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
    return make_error("cannot listen for later starts: " + os_error_text(errno));
  }
  std::unique_ptr<Listener> listener(
      new Listener(listen_fd, std::move(presenter), limits, wake[0], wake[1]));
  listener->thread_ = std::thread([raw = listener.get()] { raw->serve(); });
  return listener;
}

Listener::Listener(int listen_fd, InstanceClaim::Presenter presenter,
                   const InstanceClaim::Limits& limits, int wake_read, int wake_write)
    : listen_fd_(listen_fd),
      presenter_(std::move(presenter)),
      limits_(limits),
      wake_read_(wake_read),
      wake_write_(wake_write) {}

Listener::~Listener() {
  stop();
  ::close(wake_read_);
  ::close(wake_write_);
}

void Listener::stop() {
  if (!thread_.joinable()) return;
  stopping_ = true;
  const char byte = 0;
  (void)!::write(wake_write_, &byte, 1);
  thread_.join();
  for (const Peer& peer : peers_) ::close(peer.fd);
  peers_.clear();
}

void Listener::serve() {
  while (true) {
    std::vector<pollfd> watched;
    watched.push_back({wake_read_, POLLIN, 0});
    // A negative descriptor is skipped by poll(): no accepting at the cap.
    watched.push_back({accepting() ? listen_fd_ : -1, POLLIN, 0});
    for (const Peer& peer : peers_) watched.push_back({peer.fd, POLLIN, 0});
    if (::poll(watched.data(), watched.size(), wait_in_milliseconds()) < 0) {
      if (errno == EINTR) continue;
      return;  // nothing left to serve with; later starts find no answer
    }
    if (watched[kWakeEntry].revents != 0) return;
    read_from_ready_peers(watched);
    hang_up_on_late_peers();
    if (watched[kListenEntry].revents != 0) accept_peers();
  }
}

bool Listener::accepting() const {
  return peers_.size() < limits_.connections && Clock::now() >= accept_again_;
}

// Until the earliest peer deadline, or the end of a pause in accepting;
// without either, until something happens (-1).
int Listener::wait_in_milliseconds() const {
  std::optional<Clock::time_point> next;
  for (const Peer& peer : peers_) next = std::min(next.value_or(peer.deadline), peer.deadline);
  if (accept_again_ > Clock::now()) next = std::min(next.value_or(accept_again_), accept_again_);
  if (!next) return -1;
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(*next - Clock::now());
  return static_cast<int>(std::max<std::int64_t>(left.count(), 0));
}

void Listener::read_from_ready_peers(const std::vector<pollfd>& watched) {
  for (std::size_t i = 0; i < peers_.size(); ++i) {
    if (watched[kFirstPeerEntry + i].revents == 0 || read_from(peers_[i])) continue;
    ::close(peers_[i].fd);
    peers_[i].fd = -1;
  }
  std::erase_if(peers_, [](const Peer& peer) { return peer.fd < 0; });
}

// What has come; false once the peer is done with (answered, gone, or
// talking nonsense).
bool Listener::read_from(Peer& peer) {
  char buffer[kLongestMessage];
  while (true) {
    const ssize_t got = ::recv(peer.fd, buffer, sizeof(buffer), 0);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && errno == EAGAIN) return true;  // the rest is still to come
    if (got <= 0) return false;
    peer.received.append(buffer, static_cast<std::size_t>(got));
    if (peer.received.find('\n') != std::string::npos) {
      answer(peer);
      return false;
    }
    if (peer.received.size() >= kLongestMessage) return false;
  }
}

void Listener::answer(const Peer& peer) {
  const std::string_view message =
      std::string_view(peer.received).substr(0, peer.received.find('\n') + 1);
  if (message != kAsk) return;
  const std::string_view word = answer_to_present();
  // A line of a few bytes fits a new connection's buffer: never waits.
  (void)::send(peer.fd, word.data(), word.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
}

std::string_view Listener::answer_to_present() {
  if (stopping_ || (presenter_.ending && presenter_.ending())) return kEnding;
  // One present on its way serves every start that asks before it has run.
  if (presenter_.present && !present_pending_->exchange(true)) {
    presenter_.present([pending = present_pending_] { *pending = false; });
  }
  return kPresented;
}

void Listener::hang_up_on_late_peers() {
  const auto now = Clock::now();
  std::erase_if(peers_, [now](const Peer& peer) {
    if (peer.deadline > now) return false;
    ::close(peer.fd);
    return true;
  });
}

void Listener::accept_peers() {
  while (peers_.size() < limits_.connections) {
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0 && (errno == EINTR || errno == ECONNABORTED)) continue;
    if (fd < 0 && errno != EAGAIN) accept_again_ = Clock::now() + limits_.retry;
    if (fd < 0) return;
    peers_.push_back({fd, Clock::now() + limits_.message, {}});
  }
}

}  // namespace ivz::platform::instance
