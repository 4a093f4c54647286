/*
 * Runs a small HTTP CONNECT proxy on loopback that records what its clients ask for. The
 * constructor listens and starts the accepting thread, which gives each connection a thread of its
 * own. That thread reads the request head, notes it, connects to the port named and relays bytes
 * both ways. The records are shared between threads under mutex_.
 */
#include "tests/support/connect_proxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <string_view>

namespace ivz::testing {
namespace {

int connect_loopback(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a closed peer into an
// error instead of a SIGPIPE that would end the test program.
bool send_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const auto sent = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (sent <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

// Reads up to the blank line that ends the request head.
std::string read_head(int fd) {
  std::string head;
  char c = 0;
  // Reading one byte at a time leaves whatever follows the blank line in the socket for relay.
  while (head.size() < 8192 && ::recv(fd, &c, 1, 0) == 1) {
    head.push_back(c);
    if (head.ends_with("\r\n\r\n")) return head;
  }
  return {};
}

// Ends the tunnel when either side closes or fails, or after ten seconds without traffic.
void relay(int a, int b) {
  pollfd fds[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
  char buffer[16384];
  for (;;) {
    if (::poll(fds, 2, 10000) <= 0) return;
    for (int i = 0; i < 2; ++i) {
      if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      const auto n = ::recv(fds[i].fd, buffer, sizeof(buffer), 0);
      if (n <= 0 || !send_all(fds[1 - i].fd, {buffer, static_cast<std::size_t>(n)})) return;
    }
  }
}

}  // namespace

ConnectProxy::ConnectProxy() {
  listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  // The port is left at zero, so the system picks a free one, and getsockname writes it into
  // `address`.
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
      ::listen(listener_, 16) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    std::cerr << "test proxy: cannot listen on 127.0.0.1\n";
    std::abort();
  }
  port_ = ntohs(address.sin_port);
  acceptor_ = std::thread([this] { accept_loop(); });
}

ConnectProxy::~ConnectProxy() {
  // The flag is set before shutdown wakes the blocked accept. The listener is closed only after
  // the join, so its number cannot be reused while accept_loop still uses it.
  stopping_ = true;
  ::shutdown(listener_, SHUT_RDWR);
  acceptor_.join();
  ::close(listener_);
  // No thread adds tunnels any more, so no lock is needed; holding it could deadlock with a tunnel
  // waiting to record its target.
  for (auto& tunnel : tunnels_) tunnel.join();
}

std::vector<std::string> ConnectProxy::targets() const {
  std::lock_guard lock(mutex_);
  return targets_;
}

std::vector<std::string> ConnectProxy::heads() const {
  std::lock_guard lock(mutex_);
  return heads_;
}

void ConnectProxy::accept_loop() {
  for (;;) {
    const int client = ::accept(listener_, nullptr, nullptr);
    if (client < 0 || stopping_) {
      if (client >= 0) ::close(client);
      return;
    }
    std::lock_guard lock(mutex_);
    tunnels_.emplace_back([this, client] { serve(client); });
  }
}

void ConnectProxy::serve(int client) {
  const std::string head = read_head(client);
  // "CONNECT 127.0.0.1:443 HTTP/1.1"
  const std::string_view prefix = "CONNECT 127.0.0.1:";
  const auto line_end = head.find("\r\n");
  const auto space = head.find(' ', prefix.size());
  if (!head.starts_with(prefix) || space == std::string::npos || space > line_end) {
    send_all(client, "HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\n\r\n");
    ::close(client);
    return;
  }
  const std::string target = head.substr(8, space - 8);
  {
    // Recorded before connecting, so a target that turns out unreachable is listed too.
    std::lock_guard lock(mutex_);
    targets_.push_back(target);
    heads_.push_back(head);
  }
  const int upstream = connect_loopback(std::atoi(head.c_str() + prefix.size()));
  if (upstream < 0) {
    send_all(client, "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n");
    ::close(client);
    return;
  }
  if (send_all(client, "HTTP/1.1 200 Connection Established\r\n\r\n")) relay(client, upstream);
  ::close(upstream);
  ::close(client);
}

}  // namespace ivz::testing
