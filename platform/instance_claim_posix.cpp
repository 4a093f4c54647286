// The claim on POSIX systems: an exclusive flock(2) on ".instance.lock" in
// the data directory, held by an open file for the life of the process (the
// kernel drops it on any exit), and a UNIX socket ".instance.socket" beside
// it on which the holder answers later starts. Nothing needs a session bus
// or a network.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>

#include "platform/instance_claim.h"
#include "platform/instance_socket_posix.h"
#include "platform/os_error.h"

namespace ivz::platform {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

using instance::HolderAnswer;

// A holder that neither answers nor ends within this time is broken.
constexpr auto kHolderPatience = std::chrono::seconds(30);
constexpr auto kRetryPause = std::chrono::milliseconds(20);
constexpr auto kAnswerPatience = std::chrono::seconds(10);
constexpr int kReplyTimeoutSeconds = 10;

void close_if_open(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

void set_receive_timeout(int fd, int seconds) {
  timeval timeout{seconds, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
}

// One line of at most a few bytes; empty when none came.
std::string read_line(int fd) {
  std::string line;
  char c = 0;
  while (line.size() < 32 && ::read(fd, &c, 1) == 1) {
    line += c;
    if (c == '\n') break;
  }
  return line;
}

bool write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = ::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

}  // namespace

struct InstanceClaim::State {
  fs::path directory;
  int directory_fd = -1;
  int lock_fd = -1;
  int listen_fd = -1;
  PresentRequest present;
  std::atomic<bool> stopping = false;
  std::thread listener;

  ~State() { release(); }

  Result<void> listen() {
    const sockaddr_un address = instance::socket_address(directory, directory_fd);
    // A socket file left by a holder that was killed: the claim is ours now.
    ::unlink(address.sun_path);
    listen_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listen_fd < 0 ||
        ::bind(listen_fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(listen_fd, 8) != 0) {
      const int error = errno;
      close_if_open(listen_fd);
      return make_error("cannot listen on " + (directory / instance::kSocketName).string() + ": " +
                        os_error_text(error));
    }
    listener = std::thread([this] { answer_later_starts(); });
    return {};
  }

  void answer_later_starts() {
    while (true) {
      const int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) {
        if (stopping) return;
        if (errno == EINTR || errno == ECONNABORTED) continue;
        return;
      }
      set_receive_timeout(fd, kReplyTimeoutSeconds);
      if (read_line(fd) == instance::kAsk) {
        const bool presented = !stopping && present && present();
        (void)write_all(fd, presented ? instance::kPresented : instance::kEnding);
      }
      ::close(fd);
    }
  }

  void release() {
    stopping = true;
    if (listen_fd >= 0) ::shutdown(listen_fd, SHUT_RDWR);  // wakes accept
    if (listener.joinable()) listener.join();
    if (listen_fd >= 0) ::unlink(instance::socket_address(directory, directory_fd).sun_path);
    close_if_open(listen_fd);
    close_if_open(lock_fd);  // the claim goes with the last descriptor
    close_if_open(directory_fd);
  }
};

Result<std::optional<InstanceClaim>> InstanceClaim::claim_or_hand_over(const fs::path& directory,
                                                                       PresentRequest present) {
  auto state = std::make_unique<State>();
  state->directory = directory;
  state->present = std::move(present);
  state->directory_fd = ::open(directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  const fs::path lock_path = directory / instance::kLockName;
  state->lock_fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (state->directory_fd < 0 || state->lock_fd < 0) {
    return make_error("cannot open " + lock_path.string() + ": " + os_error_text(errno));
  }
  const sockaddr_un address = instance::socket_address(directory, state->directory_fd);
  const auto give_up = Clock::now() + kHolderPatience;
  while (::flock(state->lock_fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK && errno != EINTR) {
      return make_error("cannot lock " + lock_path.string() + ": " + os_error_text(errno));
    }
    switch (instance::ask_holder(address, kAnswerPatience)) {
      case HolderAnswer::kPresented:
        return std::optional<InstanceClaim>();
      case HolderAnswer::kEnding:
        // Its exit hooks are running (the cookie save); the claim is free
        // when it ends.
        while (::flock(state->lock_fd, LOCK_EX) != 0 && errno == EINTR) {
        }
        break;
      case HolderAnswer::kNone:
        // Still starting (not listening yet) or just ending.
        if (Clock::now() > give_up) {
          return make_error("another client holds " + directory.string() + " and does not answer");
        }
        std::this_thread::sleep_for(kRetryPause);
        break;
    }
  }
  IVZ_TRY_VOID(state->listen());
  return std::optional<InstanceClaim>(InstanceClaim(std::move(state)));
}

InstanceClaim::InstanceClaim(std::unique_ptr<State> state) : state_(std::move(state)) {}
InstanceClaim::InstanceClaim(InstanceClaim&&) noexcept = default;
InstanceClaim& InstanceClaim::operator=(InstanceClaim&&) noexcept = default;
InstanceClaim::~InstanceClaim() = default;

void InstanceClaim::release() {
  if (state_) state_->release();
}

}  // namespace ivz::platform
