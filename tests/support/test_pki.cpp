/*
 * Builds two throwaway CAs and three server certificates by running openssl through the shell, and
 * hands them out as one object shared by the whole process. The first get() does all the work: it
 * makes the directory, then both CAs, then the leaves, since signing a leaf needs its CA's files.
 * The key type is a global read during that call, so it must be chosen earlier.
 */
#include "tests/support/test_pki.h"

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <mutex>

#include "net/http_client.h"

namespace ivz::testing {
namespace {

namespace fs = std::filesystem;

// The command's own output is discarded, so the command line printed here is what there is to go
// on after a failure.
void run(const std::string& command) {
  if (std::system((command + " >/dev/null 2>&1").c_str()) != 0) {
    std::cerr << "test PKI: command failed: " << command << "\n";
    std::abort();
  }
}

std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

bool g_rsa_keys = false;

std::string new_key() {
  return g_rsa_keys ? " -newkey rsa:2048 -nodes"
                    : " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
}

void make_ca(const fs::path& dir, const std::string& name, const std::string& common_name) {
  run("openssl req -x509" + new_key() + " -days 30 -subj '/CN=" + common_name + "' -keyout " +
      quoted(dir / (name + ".key")) + " -out " + quoted(dir / (name + ".pem")) +
      " -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign");
}

CertificatePair make_leaf(const fs::path& dir, const std::string& name, const std::string& ca,
                          const std::string& alt_names) {
  const CertificatePair pair{dir / (name + ".pem"), dir / (name + ".key")};
  const fs::path csr = dir / (name + ".csr");
  const fs::path ext = dir / (name + ".ext");
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before openssl reads it below.
  std::ofstream(ext) << "subjectAltName=" << alt_names
                     << "\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n";
  run("openssl req" + new_key() + " -subj /CN=test-server -keyout " + quoted(pair.key) + " -out " +
      quoted(csr));
  // Signs with the files make_ca() wrote under the same CA name.
  run("openssl x509 -req -days 30 -in " + quoted(csr) + " -CA " + quoted(dir / (ca + ".pem")) +
      " -CAkey " + quoted(dir / (ca + ".key")) + " -CAcreateserial -extfile " + quoted(ext) +
      " -out " + quoted(pair.certificate));
  return pair;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TestPki make_pki() {
  std::string pattern = (fs::temp_directory_path() / "ivz-test-pki-XXXXXX").string();
  // mkdtemp() replaces the X's inside `pattern` itself, so afterwards the string names the new
  // directory.
  if (!mkdtemp(pattern.data())) {
    std::cerr << "test PKI: no temporary directory\n";
    std::abort();
  }
  TestPki pki;
  pki.directory = pattern;
  make_ca(pki.directory, "ca", "Ivoreze Test CA");
  make_ca(pki.directory, "other-ca", "Untrusted Test CA");
  pki.ca_certificate = pki.directory / "ca.pem";
  pki.ca_pem = read_file(pki.ca_certificate);
  pki.server = make_leaf(pki.directory, "server", "ca", "IP:127.0.0.1,DNS:localhost");
  pki.wrong_host = make_leaf(pki.directory, "wrong-host", "ca", "DNS:wrong-host.invalid");
  pki.unknown_ca = make_leaf(pki.directory, "unknown-ca", "other-ca", "IP:127.0.0.1,DNS:localhost");
  return pki;
}

void remove_pki() {
  // With an error_code, a failed removal is ignored; an exception leaving an exit handler would
  // call std::terminate().
  std::error_code ignored;
  fs::remove_all(TestPki::get().directory, ignored);
}

}  // namespace

void TestPki::use_rsa_keys() { g_rsa_keys = true; }

const TestPki& TestPki::get() {
  static const TestPki pki = make_pki();
  // Registered after `pki` is complete, so it runs before `pki` goes away.
  [[maybe_unused]] static const bool cleanup_registered = std::atexit(remove_pki) == 0;
  return pki;
}

void trust_test_ca() {
  static std::once_flag once;
  std::call_once(once,
                 [] { net::HttpClient::add_trusted_root_for_testing(TestPki::get().ca_pem); });
}

}  // namespace ivz::testing
