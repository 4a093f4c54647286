// The HTTP bridge's commands called in-process (through the command bridge,
// as the page calls them) against a loopback HTTPS server, next to outside
// anchors doing the same requests:
// - 200 small GETs in a row: the bridge, the curl program with one
//   connection for all of them (reuse) and with a fresh process and
//   connection each, and libcurl's easy interface both ways;
// - 200 small GETs at once: the bridge's fetch/fetch_send/fetch_read_body
//   for all of them, next to libcurl's multi interface running the same 200.
// Prints milliseconds and ratios; asserts nothing.
#include <curl/curl.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "tests/http/bridge_harness.h"
#include "tests/support/test_pki.h"
#include "tests/support/https_server.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRequests = 200;

double millis_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

size_t discard(char*, size_t size, size_t count, void*) { return size * count; }

void check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "bench: %s failed\n", what);
  std::exit(1);
}

CURL* easy_for(const std::string& url, const std::string& trust, bool fresh) {
  CURL* easy = curl_easy_init();
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_CAINFO, trust.c_str());
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, discard);
  if (fresh) {
    curl_easy_setopt(easy, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L);
  }
  return easy;
}

double libcurl_sequential(const std::string& url, const std::string& trust, bool fresh) {
  CURL* easy = easy_for(url, trust, fresh);
  const auto start = Clock::now();
  for (int i = 0; i < kRequests; ++i) check(curl_easy_perform(easy) == CURLE_OK, "libcurl GET");
  const double ms = millis_since(start);
  curl_easy_cleanup(easy);
  return ms;
}

double libcurl_multi_parallel(const std::string& url, const std::string& trust) {
  CURLM* multi = curl_multi_init();
  std::vector<CURL*> easies;
  const auto start = Clock::now();
  for (int i = 0; i < kRequests; ++i) {
    easies.push_back(easy_for(url, trust, false));
    curl_multi_add_handle(multi, easies.back());
  }
  int running = 0;
  do {
    curl_multi_perform(multi, &running);
    if (running) curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
  } while (running);
  int left = 0;
  while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
    check(message->data.result == CURLE_OK, "libcurl multi GET");
  }
  const double ms = millis_since(start);
  for (CURL* easy : easies) {
    curl_multi_remove_handle(multi, easy);
    curl_easy_cleanup(easy);
  }
  curl_multi_cleanup(multi);
  return ms;
}

double curl_program(const std::string& url, const std::string& trust, bool one_process) {
  std::string command;
  if (one_process) {
    // One process, every URL on the connection the first one opened.
    const std::string list = ivz::testing::TestPki::get().directory.string() + "/urls.txt";
    std::ofstream out(list);
    for (int i = 0; i < kRequests; ++i) out << "url = \"" << url << "\"\noutput = /dev/null\n";
    out.close();
    command = "curl -sf --cacert '" + trust + "' -K '" + list + "'";
    const auto start = Clock::now();
    check(std::system(command.c_str()) == 0, "curl program");
    return millis_since(start);
  }
  command = "curl -sf --cacert '" + trust + "' '" + url + "' -o /dev/null";
  const auto start = Clock::now();
  for (int i = 0; i < kRequests; ++i) check(std::system(command.c_str()) == 0, "curl program");
  return millis_since(start);
}

double bridge_sequential(ivz::testing::Bridge& bridge, const std::string& url) {
  const auto start = Clock::now();
  for (int i = 0; i < kRequests; ++i) {
    check(bridge.exchange(ivz::testing::get_config(url)).ok(), "bridge GET");
  }
  return millis_since(start);
}

double bridge_parallel(ivz::testing::Bridge& bridge, const std::string& url) {
  const auto start = Clock::now();
  std::vector<std::future<ivz::CommandResult>> sends;
  for (int i = 0; i < kRequests; ++i) {
    auto rid = bridge.fetch(ivz::testing::get_config(url));
    check(rid.ok(), "bridge fetch");
    sends.push_back(bridge.start("fetch_send", {{"rid", *rid}}));
  }
  std::vector<std::future<ivz::CommandResult>> reads;
  std::vector<ivz::ResourceId> bodies;
  for (auto& send : sends) {
    auto response = send.get();
    check(response.ok(), "bridge fetch_send");
    bodies.push_back(std::get<nlohmann::ordered_json>(*response)["rid"].get<ivz::ResourceId>());
  }
  for (const auto body : bodies) check(bridge.read_all(body).ok(), "bridge read");
  return millis_since(start);
}

}  // namespace

int main() {
  using namespace ivz;
  testing::trust_test_ca();
  testing::HttpsServer server;
  server.routes().new_task_queue = [] { return new httplib::ThreadPool(32); };
  server.routes().set_read_timeout(120, 0);
  // Reuse means reuse: the server keeps a connection for every request, and
  // keeps an idle one long enough for the next request to find it open (a
  // server that drops it at once races a client reusing it).
  server.routes().set_keep_alive_max_count(100000);
  server.routes().set_keep_alive_timeout(5);
  server.routes().Get("/small", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(R"({"id":1,"name":"Stock"})", "application/json");
  });
  server.start();
  const std::string url = server.url("/small");
  const std::string ca = testing::TestPki::get().ca_certificate.string();
  // The bridge trusts the system's roots plus the test CA, and libcurl loads
  // that whole store for every new connection: the same store for the anchors.
  const std::string bundle = testing::TestPki::get().directory.string() + "/system-and-test.pem";
  check(
      std::system(
          ("cat /etc/ssl/certs/ca-certificates.crt '" + ca + "' > '" + bundle + "'").c_str()) == 0,
      "trust bundle");

  testing::Bridge bridge(server.url(""));
  bridge_sequential(bridge, url);  // warm-up: threads, trust store, TLS library

  const double bridge_seq = bridge_sequential(bridge, url);
  const double curl_reuse = curl_program(url, bundle, true);
  const double curl_fresh = curl_program(url, bundle, false);
  const double easy_reuse = libcurl_sequential(url, bundle, false);
  const double easy_fresh = libcurl_sequential(url, bundle, true);
  const double bridge_par = bridge_parallel(bridge, url);
  const double multi_par = libcurl_multi_parallel(url, bundle);

  auto per = [](double total) { return total / kRequests; };
  std::printf("%d sequential small HTTPS GETs (ms per request)\n", kRequests);
  std::printf("  bridge commands (fetch, fetch_send, reads):   %.3f\n", per(bridge_seq));
  std::printf("  curl program, one connection reused:          %.3f\n", per(curl_reuse));
  std::printf("  curl program, fresh process and connection:   %.3f\n", per(curl_fresh));
  std::printf("  libcurl easy, connection reused:              %.3f\n", per(easy_reuse));
  std::printf("  libcurl easy, fresh connection each:          %.3f\n", per(easy_fresh));
  std::printf("  ratio curl fresh / curl reuse:   %.2f\n", curl_fresh / curl_reuse);
  std::printf("  ratio bridge / curl reuse:       %.2f\n", bridge_seq / curl_reuse);
  std::printf("  ratio bridge / libcurl reuse:    %.2f\n", bridge_seq / easy_reuse);
  std::printf("  ratio bridge / libcurl fresh:    %.2f\n", bridge_seq / easy_fresh);
  std::printf("%d small HTTPS GETs at once (ms for all)\n", kRequests);
  std::printf("  bridge commands:         %.1f\n", bridge_par);
  std::printf("  libcurl multi interface: %.1f\n", multi_par);
  std::printf("  ratio bridge / multi:    %.2f (goal <= 1.3)\n", bridge_par / multi_par);
  return 0;
}
