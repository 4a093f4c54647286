// What the windows suites know of the loopback HTTPS servers that
// with-loopback-server runs beside them: their addresses and the test CA,
// read from the environment. A program run without the servers fails its
// first use with a message that says so.
#pragma once

#include <string>

namespace ivz::testing {

struct LoopbackServers {
  std::string url;              // trusted certificate; "https://127.0.0.1:<port>"
  std::string wrong_host_url;   // certificate from the test CA for another host
  std::string unknown_ca_url;   // certificate from a CA nobody trusts
  std::string refused_url;      // a port where nothing listens
  std::string ca_pem;

  static const LoopbackServers& get();
};

// Adds the servers' test CA to the HTTP client's trusted roots (once).
void trust_loopback_ca();

}  // namespace ivz::testing
