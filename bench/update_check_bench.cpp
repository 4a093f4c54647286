// 200 update checks in a row against a loopback HTTPS endpoint, next to curl
// fetching the same manifest with a fresh connection each time: the curl
// program once per fetch, and libcurl in-process with a fresh connection per
// fetch (the tightest baseline). The checks run twice: on the connection the
// client keeps alive, and with a server that closes after every answer (a new
// TLS connection per check, on the trust store the client keeps parsed).
// Prints the time per fetch and the ratios.
#include <curl/curl.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/support/https_server.h"
#include "tests/support/test_pki.h"
#include "update/check.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRounds = 200;

const char* const kManifest =
    R"({"version":"1.0.4","notes":"Bench","pub_date":"2024-05-01T12:00:00+02:00",)"
    R"("platforms":{"linux-x86_64":{"url":"https://d.example/a","signature":"S"}}})";

double millis_per_round(Clock::duration total) {
  return std::chrono::duration<double, std::milli>(total).count() / kRounds;
}

template <class F>
double time_rounds(F&& round) {
  const auto begin = Clock::now();
  for (int i = 0; i < kRounds; ++i) {
    if (!round()) {
      std::fprintf(stderr, "round %d failed\n", i);
      std::exit(1);
    }
  }
  return millis_per_round(Clock::now() - begin);
}

size_t discard(char*, size_t size, size_t count, void*) { return size * count; }

}  // namespace

int main() {
  using namespace ivz;
  testing::trust_test_ca();
  auto manifest = [](const httplib::Request&, httplib::Response& res) {
    res.set_content(kManifest, "application/json");
  };
  testing::HttpsServer server;  // keeps connections alive
  server.routes().set_keep_alive_timeout(5).Get("/latest.json", manifest);
  server.start();
  testing::HttpsServer closing_server;  // closes after every answer
  closing_server.routes().set_keep_alive_max_count(1).Get("/latest.json", manifest);
  closing_server.start();
  const std::string url = server.url("/latest.json");
  const std::string ca = testing::TestPki::get().ca_certificate.string();

  net::HttpClient client;
  auto time_checks = [&](const std::string& endpoint) {
    UpdaterSettings settings;
    settings.endpoints.push_back(*net::parse_url(endpoint));
    settings.pubkey = "K";
    CheckContext context;
    context.settings = std::make_shared<const UpdaterSettings>(settings);
    context.current_version = *parse_semver("1.0.3");
    context.platform = build_platform_values();
    context.user_agent = "ivoreze-updater/bench";
    context.client = &client;
    CheckOptions options;
    options.timeout = std::chrono::milliseconds(5000);
    ResourceTable resources;
    return time_rounds([&] {
      auto info = check_for_update(context, options, resources);
      return info.ok() && info->is_object();
    });
  };
  const double check_ms = time_checks(url);
  const double check_new_connection_ms = time_checks(closing_server.url("/latest.json"));

  const std::string command =
      "curl -sf --cacert '" + ca + "' -H 'Accept: application/json' '" + url + "' -o /dev/null";
  const double curl_process_ms = time_rounds([&] { return std::system(command.c_str()) == 0; });

  auto libcurl_fetch = [&](const std::string& trusted) {
    CURL* easy = curl_easy_init();
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_CAINFO, trusted.c_str());
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, discard);
    curl_easy_setopt(easy, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L);
    const bool ok = curl_easy_perform(easy) == CURLE_OK;
    curl_easy_cleanup(easy);
    return ok;
  };
  const double libcurl_ms = time_rounds([&] { return libcurl_fetch(ca); });
  // The client trusts the system's roots plus the test CA, and libcurl loads
  // that whole bundle for every new connection: the same store here.
  const std::string bundle = testing::TestPki::get().directory.string() + "/system-and-test.pem";
  if (std::system(
          ("cat /etc/ssl/certs/ca-certificates.crt '" + ca + "' > '" + bundle + "'").c_str()) !=
      0) {
    std::fprintf(stderr, "update_check_bench: could not write %s\n", bundle.c_str());
    return 1;
  }
  const double libcurl_bundle_ms = time_rounds([&] { return libcurl_fetch(bundle); });

  std::printf("update check (full: request, JSON, manifest, handle): %.3f ms per check\n",
              check_ms);
  std::printf("update check, a new connection each time:            %.3f ms per check\n",
              check_new_connection_ms);
  std::printf("curl program, one fetch per process:                 %.3f ms per fetch\n",
              curl_process_ms);
  std::printf("libcurl in-process, fresh connection per fetch:      %.3f ms per fetch\n",
              libcurl_ms);
  std::printf("libcurl in-process, same trust store as the client:  %.3f ms per fetch\n",
              libcurl_bundle_ms);
  std::printf("ratio check / curl program: %.2f (goal <= 1.5)\n", check_ms / curl_process_ms);
  std::printf("ratio check / libcurl, test CA only: %.2f\n", check_ms / libcurl_ms);
  std::printf("ratio check / libcurl, same trust store: %.2f\n", check_ms / libcurl_bundle_ms);
  std::printf("ratio check with a new connection / libcurl, same trust store: %.2f\n",
              check_new_connection_ms / libcurl_bundle_ms);
  return 0;
}
