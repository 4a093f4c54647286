// The loopback HTTPS servers the windows suites reach from under Wine. It runs
// as a Linux program beside them (with-loopback-server starts it), so the
// Windows HTTP core meets the same test PKI and servers the Linux suites use.
//
//   ivz-loopback-server READY_FIFO [FILES_DIR]
//
// Once every server listens it writes to READY_FIFO one NAME=VALUE line per
// setting (the addresses and the test CA) and a line "end", then serves
// until SIGTERM or SIGINT. Routes of the trusted server:
//   GET  /text                 "hello from loopback" (text/plain)
//   GET  /bytes?n=N            N bytes, byte i is i % 251
//   POST|PUT /echo             the request's body; X-Method, X-Content-Type
//   GET  /headers              the request's headers as "name: value" lines
//   GET  /redirect?to=PATH     302 to PATH
//   GET  /status?code=N        that status, empty body
//   GET  /set-cookie           Set-Cookie: session=loopback; Path=/
//   GET  /cookies              the Cookie header it received
//   GET  /files/NAME           NAME from FILES_DIR, when given; in a NAME
//                              ending ".json" every @LOOPBACK_URL@ becomes
//                              this server's address (release manifests)
// The wrong-host and unknown-CA servers answer /text only.
#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "tests/support/https_server.h"
#include "tests/support/test_pki.h"

namespace {

using ivz::testing::HttpsServer;
using ivz::testing::ServerCertificate;
namespace fs = std::filesystem;

void add_text_route(httplib::Server& routes) {
  routes.Get("/text", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("hello from loopback", "text/plain");
  });
}

void add_byte_routes(httplib::Server& routes) {
  routes.Get("/bytes", [](const httplib::Request& req, httplib::Response& res) {
    const std::size_t count = std::stoul(req.get_param_value("n"));
    std::string body(count, '\0');
    for (std::size_t i = 0; i < count; ++i) body[i] = static_cast<char>(i % 251);
    res.set_content(body, "application/octet-stream");
  });
  const auto echo = [](const httplib::Request& req, httplib::Response& res) {
    res.set_header("X-Method", req.method);
    res.set_header("X-Content-Type", req.get_header_value("Content-Type"));
    res.set_content(req.body, "application/octet-stream");
  };
  routes.Post("/echo", echo);
  routes.Put("/echo", echo);
}

void add_protocol_routes(httplib::Server& routes) {
  routes.Get("/headers", [](const httplib::Request& req, httplib::Response& res) {
    std::string lines;
    for (const auto& [name, value] : req.headers) lines += name + ": " + value + "\n";
    res.set_content(lines, "text/plain");
  });
  routes.Get("/redirect", [](const httplib::Request& req, httplib::Response& res) {
    res.set_redirect(req.get_param_value("to"), 302);
  });
  routes.Get("/status", [](const httplib::Request& req, httplib::Response& res) {
    res.status = std::stoi(req.get_param_value("code"));
  });
  routes.Get("/set-cookie", [](const httplib::Request&, httplib::Response& res) {
    res.set_header("Set-Cookie", "session=loopback; Path=/");
    res.set_content("set", "text/plain");
  });
  routes.Get("/cookies", [](const httplib::Request& req, httplib::Response& res) {
    res.set_content(req.get_header_value("Cookie"), "text/plain");
  });
}

std::string with_address(std::string text, const std::string& address) {
  static const std::string kMark = "@LOOPBACK_URL@";
  for (auto at = text.find(kMark); at != std::string::npos; at = text.find(kMark, at)) {
    text.replace(at, kMark.size(), address);
    at += address.size();
  }
  return text;
}

// The address a Windows client is given: by name, not "127.0.0.1". libcurl's
// Schannel code checks the certificate itself when it is given roots, as the
// suites give the test CA, and matches only DNS names there, so an address by
// number fails ("CertGetNameString() failed to match connection hostname").
std::string windows_address(const HttpsServer& server) {
  return "https://localhost:" + std::to_string(server.port());
}

void add_file_route(HttpsServer& server, const fs::path& directory) {
  server.routes().Get(R"(/files/([A-Za-z0-9._-]+))",
                      [directory, &server](const httplib::Request& req, httplib::Response& res) {
                        const std::string name = req.matches[1].str();
                        std::ifstream in(directory / name, std::ios::binary);
                        if (!in) {
                          res.status = 404;
                          return;
                        }
                        std::string body(std::istreambuf_iterator<char>(in), {});
                        if (name.ends_with(".json"))
                          body = with_address(std::move(body), windows_address(server));
                        res.set_content(body, "application/octet-stream");
                      });
}

// The CA travels as text: a Windows program under Wine cannot open a Unix
// path as given.
std::string single_line(std::string pem) {
  for (auto& c : pem) {
    if (c == '\n') c = '|';
  }
  return pem;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::cerr << "usage: ivz-loopback-server READY_FIFO [FILES_DIR]\n";
    return 64;
  }
  // Waited for below; blocked before any server thread starts, so every
  // thread inherits the mask and the signal reaches sigwait.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  // Wine's chain check refused an ECDSA-signed test certificate now and then
  // (error mask 0x8, signature not valid; about 1 run in 10); RSA it takes.
  ivz::testing::TestPki::use_rsa_keys();
  HttpsServer trusted;
  add_text_route(trusted.routes());
  add_byte_routes(trusted.routes());
  add_protocol_routes(trusted.routes());
  if (argc == 3) add_file_route(trusted, argv[2]);
  HttpsServer wrong_host(ServerCertificate::kWrongHost);
  add_text_route(wrong_host.routes());
  HttpsServer unknown_ca(ServerCertificate::kUnknownCa);
  add_text_route(unknown_ca.routes());
  trusted.start();
  wrong_host.start();
  unknown_ca.start();

  std::ofstream ready(argv[1]);
  ready << "IVZ_LOOPBACK_URL=" << windows_address(trusted) << "\n"
        << "IVZ_LOOPBACK_WRONG_HOST_URL=" << windows_address(wrong_host) << "\n"
        << "IVZ_LOOPBACK_UNKNOWN_CA_URL=" << windows_address(unknown_ca) << "\n"
        << "IVZ_LOOPBACK_REFUSED_URL=https://localhost:" << ivz::testing::unused_port() << "\n"
        << "IVZ_LOOPBACK_CA_PEM=" << single_line(ivz::testing::TestPki::get().ca_pem) << "\n"
        << "end" << std::endl;
  ready.close();
  int signal = 0;
  sigwait(&stop_signals, &signal);
  // Returning runs the exit handlers, which remove the test PKI.
  return 0;
}
