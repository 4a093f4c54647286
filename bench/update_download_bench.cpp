// Download and verify a 100 MiB release over loopback HTTPS, side by side with
// curl + `minisign -V` on the same file. Prints the time ratio and the peak
// memory of the client's fetch process (VmHWM) against the release size.
//
//   ivz-update-download-bench [size-MiB] [rounds]
//
// The parent serves the release; each round runs `... fetch` (this program in
// a fresh process, so its peak memory is the download's own) and the curl +
// minisign pipeline, and the best time of each is compared.
//
// With IVZ_BENCH_HOLD set it only serves: it prints the URL, the CA file, the
// public key and the signature (the arguments of `... fetch`), for profiling
// a fetch by hand, and stops when its standard input ends.
#include <sodium.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <future>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "base/task_runtime.h"
#include "net/http_client.h"
#include "tests/support/https_server.h"
#include "tests/support/test_pki.h"
#include "update/verified_download.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::string base64_of(const std::string& bytes) {
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);
  return out;
}

long peak_rss_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return -1;
}

// Child mode: download and verify once; print "<seconds> <peak KiB>".
int fetch(const std::string& url, const fs::path& ca, const fs::path& pub, const fs::path& sig) {
  ivz::net::HttpClient::add_trusted_root_for_testing(read_file(ca));
  ivz::UpdaterSettings settings;
  settings.pubkey = base64_of(read_file(pub));
  ivz::UpdateHandle handle;
  handle.version = "1.0.4";
  handle.download_url = url;
  handle.signature = base64_of(read_file(sig));
  handle.settings = std::make_shared<const ivz::UpdaterSettings>(settings);
  // As the commands run it: the steps on two workers.
  ivz::ThreadPool workers("worker", 2);
  std::promise<ivz::Result<std::vector<std::uint8_t>>> verified;
  const auto start = Clock::now();
  ivz::start_verified_download(
      ivz::net::HttpClient::shared(), "ivz-bench", handle, [](const auto&) {},
      [&workers](std::function<void()> step) { workers.post(std::move(step)); },
      [&verified](auto bytes) { verified.set_value(std::move(bytes)); });
  auto bytes = verified.get_future().get();
  if (!bytes) {
    std::fprintf(stderr, "download and verify failed: %s\n", bytes.error().c_str());
    return 1;
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  std::printf("%.6f %ld\n", seconds, peak_rss_kib());
  return 0;
}

double run_timed(const std::string& command) {
  const auto start = Clock::now();
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "failed: %s\n", command.c_str());
    std::exit(1);
  }
  return std::chrono::duration<double>(Clock::now() - start).count();
}

std::string run_output(const std::string& command) {
  FILE* pipe = popen(command.c_str(), "r");
  std::string out;
  char buffer[256];
  while (std::size_t n = fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
  if (pclose(pipe) != 0) {
    std::fprintf(stderr, "failed: %s\n", command.c_str());
    std::exit(1);
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 6 && std::string(argv[1]) == "fetch")
    return fetch(argv[2], argv[3], argv[4], argv[5]);
  const std::size_t mib = argc > 1 ? std::stoul(argv[1]) : 100;
  const int rounds = argc > 2 ? std::stoi(argv[2]) : 3;

  const fs::path dir =
      fs::temp_directory_path() / ("ivz-download-bench-" + std::to_string(getpid()));
  fs::create_directories(dir);
  std::string release(mib << 20, '\0');
  std::mt19937_64 random(42);
  for (std::size_t i = 0; i + 8 <= release.size(); i += 8) {
    const std::uint64_t word = random();
    std::memcpy(release.data() + i, &word, 8);
  }
  std::ofstream(dir / "release.exe", std::ios::binary) << release;
  if (std::system(("minisign -G -W -p '" + (dir / "k.pub").string() + "' -s '" +
                   (dir / "k.sec").string() + "' >/dev/null 2>&1 && minisign -S -s '" +
                   (dir / "k.sec").string() + "' -m '" + (dir / "release.exe").string() +
                   "' -t version:1.0.4 >/dev/null 2>&1")
                      .c_str()) != 0) {
    std::fprintf(stderr, "minisign failed\n");
    return 1;
  }

  const auto& pki = ivz::testing::TestPki::get();
  ivz::testing::HttpsServer server;
  server.routes().Get("/release.exe", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(release.size(), "application/octet-stream",
                             [&](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                               sink.write(release.data() + offset,
                                          std::min<std::size_t>(length, 1 << 20));
                               return true;
                             });
  });
  server.start();
  const std::string url = server.url("/release.exe");
  const std::string self = fs::canonical("/proc/self/exe").string();
  if (std::getenv("IVZ_BENCH_HOLD")) {
    std::printf("%s %s %s %s\n", url.c_str(), pki.ca_certificate.c_str(), (dir / "k.pub").c_str(),
                (dir / "release.exe.minisig").c_str());
    std::fflush(stdout);
    while (std::getchar() != EOF) {
    }
    fs::remove_all(dir);
    return 0;
  }

  double best_ivz = 1e9, best_ref = 1e9;
  long peak_kib = 0;
  for (int round = 0; round < rounds; ++round) {
    std::istringstream fetched(run_output(
        "'" + self + "' fetch '" + url + "' '" + pki.ca_certificate.string() + "' '" +
        (dir / "k.pub").string() + "' '" + (dir / "release.exe.minisig").string() + "'"));
    double seconds = 0;
    long kib = 0;
    fetched >> seconds >> kib;
    best_ivz = std::min(best_ivz, seconds);
    peak_kib = std::max(peak_kib, kib);
    best_ref = std::min(
        best_ref, run_timed("curl -sS --cacert '" + pki.ca_certificate.string() + "' -o '" +
                            (dir / "curl.exe").string() + "' '" + url + "' && minisign -Vq -p '" +
                            (dir / "k.pub").string() + "' -m '" + (dir / "curl.exe").string() +
                            "' -x '" + (dir / "release.exe.minisig").string() + "'"));
  }
  fs::remove_all(dir);

  const double release_mib = static_cast<double>(mib);
  std::printf("release                 %zu MiB, best of %d\n", mib, rounds);
  std::printf("ivz download + verify   %.3f s\n", best_ivz);
  std::printf("curl + minisign -V      %.3f s\n", best_ref);
  std::printf("time ratio              %.2f (goal <= 1.25)\n", best_ivz / best_ref);
  std::printf("client peak memory      %.1f MiB (goal <= %.0f MiB)\n", peak_kib / 1024.0,
              release_mib + 32);
  return 0;
}
