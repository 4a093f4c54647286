// Certificates for the loopback HTTPS servers of the tests, made once per test
// process by `openssl` in a fresh temporary directory (removed at exit):
// - a test CA and a server certificate for 127.0.0.1 and localhost;
// - a certificate from that CA for another host name (wrong-host.invalid);
// - a server certificate for 127.0.0.1 from a second CA nobody trusts.
#pragma once

#include <filesystem>
#include <string>

namespace ivz::testing {

struct CertificatePair {
  std::filesystem::path certificate;  // PEM
  std::filesystem::path key;          // PEM, no password
};

struct TestPki {
  std::filesystem::path directory;
  std::filesystem::path ca_certificate;
  std::string ca_pem;  // the test CA certificate's text
  CertificatePair server;
  CertificatePair wrong_host;
  CertificatePair unknown_ca;

  // Makes the files on first use; a failure aborts the test program.
  static const TestPki& get();
  // RSA keys in place of P-256 ones, for peers that cannot take ECDSA
  // everywhere; call before the first get().
  static void use_rsa_keys();
};

// Adds the test CA to the HTTP client's trusted roots (once; safe to repeat).
void trust_test_ca();

}  // namespace ivz::testing
