/*
 * Turns the environment variables set for the loopback servers into one LoopbackServers value,
 * built on first use and kept for the whole process. Trusting the test CA goes through that same
 * value.
 */
#include "tests/windows/loopback/loopback_servers.h"

#include <cstdlib>
#include <iostream>
#include <mutex>

#include "net/http_client.h"
#include "platform/process.h"

namespace ivz::testing {
namespace {

std::string required(const char* name) {
  auto value = platform::environment_variable(name);
  if (!value || value->empty()) {
    // Aborts rather than returning an error, since no test here can run without the servers.
    std::cerr << name << " is unset: run this program through with-loopback-server\n";
    std::abort();
  }
  return *value;
}

// The server writes the PEM on one line, with '|' for its line ends.
std::string pem_lines(std::string text) {
  for (auto& c : text) {
    if (c == '|') c = '\n';
  }
  return text;
}

}  // namespace

const LoopbackServers& LoopbackServers::get() {
  static const LoopbackServers servers{
      required("IVZ_LOOPBACK_URL"), required("IVZ_LOOPBACK_WRONG_HOST_URL"),
      required("IVZ_LOOPBACK_UNKNOWN_CA_URL"), required("IVZ_LOOPBACK_REFUSED_URL"),
      pem_lines(required("IVZ_LOOPBACK_CA_PEM"))};
  return servers;
}

void trust_loopback_ca() {
  static std::once_flag once;
  // Later calls do nothing, so each suite may call this without adding the root twice.
  std::call_once(
      once, [] { net::HttpClient::add_trusted_root_for_testing(LoopbackServers::get().ca_pem); });
}

}  // namespace ivz::testing
