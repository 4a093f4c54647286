#include "platform/instance_socket_posix.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace ivz::platform::instance {
namespace {

using Clock = std::chrono::steady_clock;

// Milliseconds left until `deadline`, for poll(): at least 0.
int left_until(Clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Waits for `events` on `fd` until `deadline`.
bool ready(int fd, short events, Clock::time_point deadline) {
  while (true) {
    pollfd watched{fd, events, 0};
    const int count = ::poll(&watched, 1, left_until(deadline));
    if (count < 0 && errno == EINTR) continue;
    return count > 0;
  }
}

bool send_all(int fd, std::string_view text, Clock::time_point deadline) {
  while (!text.empty()) {
    const ssize_t sent = ::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0 && errno == EAGAIN && ready(fd, POLLOUT, deadline)) continue;
    if (sent <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

// One line of at most a few bytes, all of it before `deadline`; what came
// when the holder hangs up or the time is over.
std::string receive_line(int fd, Clock::time_point deadline) {
  std::string line;
  while (line.size() < kLongestMessage && ready(fd, POLLIN, deadline)) {
    char buffer[kLongestMessage];
    const ssize_t got = ::recv(fd, buffer, kLongestMessage - line.size(), 0);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got <= 0) break;
    line.append(buffer, static_cast<std::size_t>(got));
    if (line.back() == '\n') break;
  }
  return line;
}

HolderAnswer answer_of(const std::string& reply) {
  if (reply == kPresented) return HolderAnswer::kPresented;
  if (reply == kEnding) return HolderAnswer::kEnding;
  return HolderAnswer::kNone;
}

}  // namespace

sockaddr_un socket_address(const std::filesystem::path& directory, int directory_fd) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::string path = (directory / kSocketName).string();
  if (path.size() >= sizeof(address.sun_path)) {
    path = "/proc/self/fd/" + std::to_string(directory_fd) + "/" + std::string(kSocketName);
  }
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return address;
}

HolderAnswer ask_holder(const sockaddr_un& address, std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  // Non-blocking: a connect to a holder whose queue is full fails at once
  // (EAGAIN) rather than waiting for a place in it.
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return HolderAnswer::kNone;
  HolderAnswer answer = HolderAnswer::kNone;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0 &&
      send_all(fd, kAsk, deadline)) {
    answer = answer_of(receive_line(fd, deadline));
  }
  ::close(fd);
  return answer;
}

}  // namespace ivz::platform::instance
