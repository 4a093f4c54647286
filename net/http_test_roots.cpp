// The test hook that widens the trust store. It is compiled into the library,
// but its declaration is visible only to the test suites and the test flavour.
#define IVZ_HTTP_TEST_HOOKS 1

#include <fstream>
#include <iterator>
#include <mutex>

#include "net/http_client.h"
#include "net/http_transfer_state.h"

namespace ivz::net {
namespace {

std::mutex g_roots_mutex;
std::string g_extra_ca_bundle;

}  // namespace

std::string detail::extra_ca_bundle() {
  std::lock_guard lock(g_roots_mutex);
  return g_extra_ca_bundle;
}

void HttpClient::add_trusted_root_for_testing(std::string_view pem) {
  detail::init_libcurl_once();
  std::lock_guard lock(g_roots_mutex);
  if (g_extra_ca_bundle.empty()) {
    // Start from the system's roots so that adding one never drops the others.
    CURL* probe = curl_easy_init();
    char* system_file = nullptr;
    curl_easy_getinfo(probe, CURLINFO_CAINFO, &system_file);
    if (system_file) {
      std::ifstream in(system_file, std::ios::binary);
      g_extra_ca_bundle.assign(std::istreambuf_iterator<char>(in), {});
    }
    curl_easy_cleanup(probe);
  }
  g_extra_ca_bundle.append("\n").append(pem).append("\n");
}

}  // namespace ivz::net
