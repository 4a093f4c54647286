#include "tests/support/https_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "tests/support/test_pki.h"

namespace ivz::testing {
namespace {

const CertificatePair& pair_for(ServerCertificate certificate) {
  const auto& pki = TestPki::get();
  switch (certificate) {
    case ServerCertificate::kTrusted:
      return pki.server;
    case ServerCertificate::kWrongHost:
      return pki.wrong_host;
    case ServerCertificate::kUnknownCa:
      return pki.unknown_ca;
  }
  std::abort();
}

// The packaged cpp-httplib listens with a queue of 5 connections: a burst of
// clients (many requests at once) overflows it, and the kernel drops or resets
// their connections. Listening again on the same socket lengthens the queue.
void lengthen_listen_queue(int port) {
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    const int fd = std::atoi(entry.path().filename().c_str());
    int listening = 0;
    socklen_t size = sizeof(listening);
    sockaddr_in address{};
    socklen_t length = sizeof(address);
    if (::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) != 0 || !listening ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        address.sin_family != AF_INET || ntohs(address.sin_port) != port) {
      continue;
    }
    ::listen(fd, SOMAXCONN);
    return;
  }
}

}  // namespace

std::string RecordedRequest::header(const std::string& name) const {
  const auto it = headers.find(name);
  return it == headers.end() ? "" : it->second;
}

HttpsServer::HttpsServer(ServerCertificate certificate) {
  const auto& pair = pair_for(certificate);
  server_ = std::make_unique<httplib::SSLServer>(pair.certificate.c_str(), pair.key.c_str());
  if (!server_->is_valid()) {
    std::cerr << "test server: the certificate could not be loaded\n";
    std::abort();
  }
  // Without it, a head and body written apart wait for a delayed ACK (~40 ms).
  server_->set_tcp_nodelay(true);
  // One request per connection ("Connection: close"), awaited for up to 30 s
  // after the handshake. The server's wait for a request is its keep-alive
  // time even for a connection's first request: at 0 it dropped a fresh
  // connection whose request came more than ~10 ms after the handshake, which
  // a busy machine reaches. With no connection kept for reuse, stop() has no
  // idle connection to wait for. A test of reuse sets both through routes().
  server_->set_keep_alive_max_count(1);
  server_->set_keep_alive_timeout(30);
  server_->set_pre_routing_handler([this](const httplib::Request& request, httplib::Response&) {
    std::lock_guard lock(mutex_);
    requests_.push_back({request.method, request.target, request.headers, request.remote_port});
    return httplib::Server::HandlerResponse::Unhandled;
  });
}

HttpsServer::~HttpsServer() { stop(); }

void HttpsServer::start() {
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) {
    std::cerr << "test server: no port on 127.0.0.1\n";
    std::abort();
  }
  lengthen_listen_queue(port_);
  // The socket already listens; connections queue until the loop accepts them.
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // stop() does nothing to a server whose loop has not begun yet; the loop
  // would then wait in accept() for good.
  while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void HttpsServer::stop() {
  if (!thread_.joinable()) return;
  server_->stop();
  thread_.join();
}

std::string HttpsServer::url(std::string_view path_and_query) const {
  return "https://127.0.0.1:" + std::to_string(port_) + std::string(path_and_query);
}

std::vector<RecordedRequest> HttpsServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

int unused_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);  // bound but never listening; the port stays free of listeners
  return ntohs(address.sin_port);
}

}  // namespace ivz::testing
