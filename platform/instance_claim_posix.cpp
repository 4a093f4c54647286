// The claim on POSIX systems: an exclusive flock(2) on ".instance.lock" in
// the data directory, held by an open file for the life of the process (the
// kernel drops it on any exit), and a UNIX socket ".instance.socket" beside
// it on which the holder answers later starts. Nothing needs a session bus
// or a network.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <optional>
#include <thread>

#include "platform/instance_claim.h"
#include "platform/instance_listener_posix.h"
#include "platform/instance_socket_posix.h"
#include "platform/os_error.h"

namespace ivz::platform {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using instance::HolderAnswer;

void close_if_open(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// One try at the lock: true when taken, false while another process holds it.
Result<bool> try_lock(int lock_fd, const fs::path& lock_path) {
  while (::flock(lock_fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) return false;
    if (errno != EINTR) {
      return make_error("cannot lock " + lock_path.string() + ": " + os_error_text(errno));
    }
  }
  return true;
}

// Whether a later start may go on waiting on the holder. Silence counts from
// the holder's last answer, so that a new holder coming up after a long exit
// has its full time; "ending" counts from the first time it was heard, so
// that a holder hung in its exit hooks is not waited for without end.
class HolderWatch {
 public:
  explicit HolderWatch(const InstanceClaim::Limits& limits)
      : limits_(limits), last_heard_(Clock::now()) {}

  Result<void> wait_on(HolderAnswer answer, const fs::path& directory) {
    const auto now = Clock::now();
    if (answer == HolderAnswer::kEnding) {
      last_heard_ = now;
      ending_since_ = std::min(ending_since_, now);
      if (now - ending_since_ > limits_.ending_holder) {
        return make_error("the client holding " + directory.string() + " is ending and does not end");
      }
    }
    if (now - last_heard_ > limits_.silent_holder) {
      return make_error("another client holds " + directory.string() + " and does not answer");
    }
    return {};
  }

 private:
  const InstanceClaim::Limits& limits_;
  Clock::time_point last_heard_;
  Clock::time_point ending_since_ = Clock::time_point::max();  // not heard yet
};

}  // namespace

struct InstanceClaim::State {
  fs::path directory;
  int directory_fd = -1;
  int lock_fd = -1;
  int listen_fd = -1;
  std::unique_ptr<instance::Listener> listener;

  ~State() { release(); }

  Result<void> open(const fs::path& claimed) {
    directory = claimed;
    directory_fd = ::open(directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    const fs::path lock_path = directory / instance::kLockName;
    lock_fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (directory_fd < 0 || lock_fd < 0) {
      return make_error("cannot open " + lock_path.string() + ": " + os_error_text(errno));
    }
    return {};
  }

  // Tries the lock and asks the holder in turn until one succeeds: true when
  // the claim is taken, false when the start was handed over. A holder that
  // is ending is asked again like any other, so that a start told to wait is
  // handed over to the holder after it instead of waiting for the claim
  // through that holder's whole life.
  Result<bool> take_or_hand_over(const Limits& limits) {
    const fs::path lock_path = directory / instance::kLockName;
    const sockaddr_un address = instance::socket_address(directory, directory_fd);
    HolderWatch watch(limits);
    while (true) {
      IVZ_TRY(taken, try_lock(lock_fd, lock_path));
      if (taken) return true;
      const HolderAnswer answer = instance::ask_holder(address, limits.answer);
      if (answer == HolderAnswer::kPresented) return false;
      // Ending (its exit hooks run), still starting (locked, not listening
      // yet) or just gone.
      IVZ_TRY_VOID(watch.wait_on(answer, directory));
      std::this_thread::sleep_for(limits.retry);
    }
  }

  Result<void> listen(Presenter presenter, const Limits& limits) {
    const sockaddr_un address = instance::socket_address(directory, directory_fd);
    // A socket file left by a holder that was killed: the claim is ours now.
    ::unlink(address.sun_path);
    listen_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listen_fd < 0 ||
        ::bind(listen_fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(listen_fd, SOMAXCONN) != 0) {
      const int error = errno;
      close_if_open(listen_fd);
      return make_error("cannot listen on " + (directory / instance::kSocketName).string() + ": " +
                        os_error_text(error));
    }
    IVZ_TRY(started, instance::Listener::start(listen_fd, std::move(presenter), limits));
    listener = std::move(started);
    return {};
  }

  void release() {
    listener.reset();  // stops it
    if (listen_fd >= 0) ::unlink(instance::socket_address(directory, directory_fd).sun_path);
    close_if_open(listen_fd);
    close_if_open(lock_fd);  // the claim goes with the last descriptor
    close_if_open(directory_fd);
  }
};

Result<std::optional<InstanceClaim>> InstanceClaim::claim_or_hand_over(const fs::path& directory,
                                                                       Presenter presenter,
                                                                       Limits limits) {
  auto state = std::make_unique<State>();
  IVZ_TRY_VOID(state->open(directory));
  IVZ_TRY(taken, state->take_or_hand_over(limits));
  if (!taken) return std::optional<InstanceClaim>();
  IVZ_TRY_VOID(state->listen(std::move(presenter), limits));
  return std::optional<InstanceClaim>(InstanceClaim(std::move(state)));
}

Result<std::optional<InstanceClaim>> InstanceClaim::claim_or_hand_over(const fs::path& directory,
                                                                       Presenter presenter) {
  return claim_or_hand_over(directory, std::move(presenter), Limits{});
}

InstanceClaim::InstanceClaim(std::unique_ptr<State> state) : state_(std::move(state)) {}
InstanceClaim::InstanceClaim(InstanceClaim&&) noexcept = default;
InstanceClaim& InstanceClaim::operator=(InstanceClaim&&) noexcept = default;
InstanceClaim::~InstanceClaim() = default;

void InstanceClaim::release() {
  if (state_) state_->release();
}

}  // namespace ivz::platform
