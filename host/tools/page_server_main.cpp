// Development and browser-test tool, not part of the client: serves the
// packed page on 127.0.0.1 exactly as the app scheme answers it (status,
// headers and body of the responder for the same path under the app origin).
//
// usage: ivz-page-server --port N     (N = 0 picks a free port)
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>

#include "host/app_config.h"
#include "host/app_scheme.h"
#include "host/packed_assets.h"

namespace {

// This is tested before each read, so a head can pass it by up to one 4096-byte buffer before the
// connection is given up.
constexpr std::size_t kMaxRequestHead = 64 * 1024;

// Searches all of `head` again after each read, so an end marker split across two reads is still
// found. Bytes after the marker may be in `head` too. False means the peer closed, the read failed
// or the head grew too long.
bool read_request_head(int fd, std::string& head) {
  char buffer[4096];
  while (head.find("\r\n\r\n") == std::string::npos) {
    if (head.size() > kMaxRequestHead) return false;
    const auto n = recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return false;
    head.append(buffer, static_cast<std::size_t>(n));
  }
  return true;
}

void send_all(int fd, const char* data, std::size_t size) {
  // One send may take only part of the data, so the loop goes on from where it stopped.
  // MSG_NOSIGNAL turns a closed peer into an error return; without it SIGPIPE would end the whole
  // process.
  while (size > 0) {
    const auto n = send(fd, data, size, MSG_NOSIGNAL);
    if (n <= 0) return;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

void send_response(int fd, const ivz::AppSchemeResponse& response, bool with_body) {
  std::string head = "HTTP/1.1 " + std::to_string(response.status) + " OK\r\n";
  for (const auto& [name, value] : response.headers) head += name + ": " + value + "\r\n";
  // The length is that of the full body even when `with_body` is false, as a HEAD answer needs.
  head += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
  head += "Connection: close\r\n\r\n";
  send_all(fd, head.data(), head.size());
  if (with_body) {
    send_all(fd, reinterpret_cast<const char*>(response.body.data()), response.body.size());
  }
}

// Runs on its own thread and owns `fd`: it answers at most one request, then closes the socket
// whether or not the head could be read.
void serve_connection(int fd, const ivz::AppSchemeResponder& responder) {
  std::string head;
  if (read_request_head(fd, head)) {
    // "GET /path?query HTTP/1.1": the target is the second word.
    const auto line = head.substr(0, head.find("\r\n"));
    const auto first_space = line.find(' ');
    // Without a first space, npos + 1 wraps to 0 and this search finds nothing either, so the
    // check below rejects the line. For "GET /a?b HTTP/1.1" the spaces are at 3 and 8, and the
    // target is the 4 characters from 4, "/a?b".
    const auto second_space = line.find(' ', first_space + 1);
    if (first_space != std::string::npos && second_space != std::string::npos) {
      const auto method = line.substr(0, first_space);
      const auto target = line.substr(first_space + 1, second_space - first_space - 1);
      const auto url = std::string(ivz::kAppOrigin) + (target.starts_with('/') ? target : "/");
      send_response(fd, responder.respond(url), method != "HEAD");
    }
  }
  close(fd);
}

// Gives a listening socket that the caller owns, or -1. `port` must already be in 0-65535, since
// the cast would cut off higher bits.
int listen_on(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  const int yes = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(fd, 64) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

int bound_port(int fd) {
  sockaddr_in address{};
  socklen_t size = sizeof address;
  // For port 0 the system chose the number during bind, so it has to be read back from the socket.
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  return ntohs(address.sin_port);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 || std::string(argv[1]) != "--port") {
    std::cerr << "usage: ivz-page-server --port N\n";
    return 2;
  }
  char* end = nullptr;
  const long port = std::strtol(argv[2], &end, 10);
  // Trailing text such as "80x" leaves `end` on the "x"; a number too large for long is clamped by
  // strtol and fails the range check.
  if (*end != '\0' || port < 0 || port > 65535) {
    std::cerr << "ivz-page-server: invalid port " << argv[2] << "\n";
    return 2;
  }
  const int server = listen_on(static_cast<int>(port));
  if (server < 0) {
    std::cerr << "ivz-page-server: cannot listen on 127.0.0.1:" << port << ": "
              << std::strerror(errno) << "\n";
    return 1;
  }
  const ivz::AppSchemeResponder responder(ivz::packed_page(), ivz::packed_page_csp_hashes(),
                                          std::string(ivz::kAppOrigin),
                                          ivz::app_config().security.content_security_policy);
  // std::endl flushes, so a program reading this output through a pipe learns the port at once.
  std::cout << "listening on http://127.0.0.1:" << bound_port(server) << std::endl;
  for (;;) {
    const int client = accept(server, nullptr, nullptr);
    if (client < 0) continue;
    // std::cref is needed because std::thread copies its arguments. The shared responder outlives
    // the detached threads, as the loop above never leaves main.
    std::thread(serve_connection, client, std::cref(responder)).detach();
  }
}
