// A small forward proxy on 127.0.0.1 that answers CONNECT (the way HTTPS goes
// through a proxy) and relays bytes both ways. It tunnels only to loopback and
// records each target, so a test can tell that a request went through it.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ivz::testing {

class ConnectProxy {
 public:
  ConnectProxy();  // listens on an ephemeral port at once
  ~ConnectProxy();
  ConnectProxy(const ConnectProxy&) = delete;
  ConnectProxy& operator=(const ConnectProxy&) = delete;

  int port() const { return port_; }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // "127.0.0.1:<port>" for every CONNECT received, in order.
  std::vector<std::string> targets() const;
  // The head of every CONNECT received (request line and headers), in order.
  std::vector<std::string> heads() const;

 private:
  void accept_loop();
  void serve(int client);

  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread acceptor_;
  mutable std::mutex mutex_;
  std::vector<std::string> targets_;
  std::vector<std::string> heads_;
  std::vector<std::thread> tunnels_;
};

}  // namespace ivz::testing
