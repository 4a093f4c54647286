// An HTTPS server on 127.0.0.1 for tests: cpp-httplib with a certificate of
// the test PKI, an ephemeral port, a thread of its own, and a record of every
// request it received.
//
//   ivz::testing::HttpsServer server;
//   server.routes().Get("/latest.json", [](const httplib::Request&, httplib::Response& res) {
//     res.set_content(R"({"version":"1.0.4"})", "application/json");
//   });
//   server.start();
//   ... client requests server.url("/latest.json") ...
//
// Register routes before start(). The destructor stops the server. Each
// connection carries one request unless a test allows more
// (routes().set_keep_alive_max_count, with set_keep_alive_timeout for how
// long an idle connection stays).
#pragma once

#include <httplib.h>

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace ivz::testing {

enum class ServerCertificate {
  kTrusted,    // from the test CA, for 127.0.0.1 and localhost
  kWrongHost,  // from the test CA, for another host name
  kUnknownCa,  // for 127.0.0.1, from a CA nobody trusts
};

struct RecordedRequest {
  std::string method;
  std::string target;  // path and query exactly as sent
  httplib::Headers headers;
  int remote_port = 0;  // the client's end: one per connection

  std::string header(const std::string& name) const;  // "" when absent
};

class HttpsServer {
 public:
  explicit HttpsServer(ServerCertificate certificate = ServerCertificate::kTrusted);
  ~HttpsServer();
  HttpsServer(const HttpsServer&) = delete;
  HttpsServer& operator=(const HttpsServer&) = delete;

  httplib::Server& routes() { return *server_; }
  // Binds an ephemeral port on 127.0.0.1 and serves on a thread.
  void start();
  void stop();

  int port() const { return port_; }
  // "https://127.0.0.1:<port>" followed by `path_and_query`.
  std::string url(std::string_view path_and_query = "/") const;
  // Requests in the order they arrived (recorded before their handler runs).
  std::vector<RecordedRequest> requests() const;

 private:
  std::unique_ptr<httplib::SSLServer> server_;
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::vector<RecordedRequest> requests_;
};

// A port on 127.0.0.1 where nothing listens (connections are refused).
int unused_port();

}  // namespace ivz::testing
