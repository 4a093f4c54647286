// The test hook that widens the trust store. It lives in its own library,
// which only the test suites and the test flavour of the client link.
#define IVZ_HTTP_TEST_HOOKS 1

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <random>
#include <span>

#include "net/http_client.h"
#include "net/http_transfer_state.h"
#include "net/network_loop.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/path_text.h"

namespace ivz::net {
namespace {

std::mutex g_roots_mutex;
std::string g_bundle_text;
std::string g_bundle_file;

// A file, the way libcurl reads the system's own roots: a transfer then
// trusts exactly what production trusts plus the test roots, at the same cost.
// Made exclusively under a fresh random name, so no other file is written.
std::string write_bundle(const std::string& text) {
  auto folder = platform::temporary_folder();
  if (!folder) return {};
  std::random_device random;
  for (int attempt = 0; attempt < 16; ++attempt) {
    const auto path = *folder / ("ivz-ca-bundle-" + std::to_string(random()));
    const std::span bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    if (platform::write_new_file(path, bytes, platform::kOwnerReadWrite))
      return platform::utf8_path(path);
  }
  return {};
}

void remove_bundle_file() {
  std::error_code ignored;
  std::filesystem::remove(g_bundle_file, ignored);
}

}  // namespace

void HttpClient::add_trusted_root_for_testing(std::string_view pem) {
  detail::init_libcurl_once();
  std::lock_guard lock(g_roots_mutex);
  if (g_bundle_text.empty()) {
    // Start from the system's roots so that adding one never drops the others.
    // With Schannel libcurl has no roots file: the system's store serves
    // every transfer, and a CA file replaces that store for the transfers
    // given one, so there the test roots are all a test trusts.
    CURL* probe = curl_easy_init();
    char* system_file = nullptr;
    curl_easy_getinfo(probe, CURLINFO_CAINFO, &system_file);
    if (system_file) {
      std::ifstream in(system_file, std::ios::binary);
      g_bundle_text.assign(std::istreambuf_iterator<char>(in), {});
    }
    curl_easy_cleanup(probe);
  }
  g_bundle_text.append("\n").append(pem).append("\n");
  std::error_code ignored;
  if (!g_bundle_file.empty()) std::filesystem::remove(g_bundle_file, ignored);
  g_bundle_file = write_bundle(g_bundle_text);
  detail::set_extra_ca_bundle(g_bundle_file);
  static const bool removed_at_exit = std::atexit(remove_bundle_file) == 0;
  (void)removed_at_exit;
}

}  // namespace ivz::net
