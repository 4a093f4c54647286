// The cookie jar: a lookup's cost must follow the cookies of the request's
// host and its parent domains, not the jar's size (goal: 1,000 sites, of
// which the jar keeps the last 3,000 cookies, at most 1.5 times 100 sites,
// ten cookies per site set in both); the save and start-up load of that
// larger jar, timed; and the start-up load of files of 16,000 and 160,000
// cookies on one domain, which must grow near-linearly (goal: at most 12
// times).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "http/cookie_file.h"
#include "http/cookie_file_io.h"
#include "http/cookie_jar.h"
#include "http/cookie_jar_load.h"
#include "platform/files.h"

namespace {

namespace fs = std::filesystem;
using ivz::http::CookieJar;

constexpr int kCookiesPerSite = 10;

std::string site(int index) { return "site" + std::to_string(index) + ".test"; }

// Per site: six host-only cookies of www.<site> on paths of one to three
// segments and four domain cookies of <site>, all persistent.
std::shared_ptr<CookieJar> make_jar(int sites) {
  auto jar = std::make_shared<CookieJar>();
  for (int s = 0; s < sites; ++s) {
    const std::string url = "https://www." + site(s) + "/app/v1/page";
    std::vector<std::string> values;
    for (int c = 0; c < kCookiesPerSite; ++c) {
      std::string value = "c" + std::to_string(c) + "=" + std::string(32, 'x') + "; Max-Age=86400";
      if (c >= 6) value += "; Domain=" + site(s) + "; Path=/";
      if (c % 3 == 1) value += "; Path=/app";
      value += c % 2 ? "; Secure; HttpOnly; SameSite=Lax" : "";
      values.push_back(std::move(value));
    }
    jar->store_response_cookies(url, values);
  }
  return jar;
}

void run_lookups(benchmark::State& state, const CookieJar& jar_ref,
                 const std::vector<std::string>& urls) {
  auto& jar = const_cast<CookieJar&>(jar_ref);
  std::size_t next = 0;
  for (auto _ : state) {
    auto header = jar.cookie_header_for(urls[next]);
    benchmark::DoNotOptimize(header);
    if (++next == urls.size()) next = 0;
  }
  state.counters["cookies"] = static_cast<double>(jar.size());
}

// Both jar sizes, repeated; the fastest repetition is the one least
// disturbed by other work on the machine.
void repeated(benchmark::internal::Benchmark* benchmark) {
  benchmark->Arg(100)->Arg(1000)->Repetitions(10)->ReportAggregatesOnly(true);
  benchmark->ComputeStatistics("min", [](const std::vector<double>& times) {
    return *std::min_element(times.begin(), times.end());
  });
}

// The bridge's pattern: requests to the same few hosts (its API server).
void BM_Lookup(benchmark::State& state) {
  const int sites = static_cast<int>(state.range(0));
  const auto jar = make_jar(sites);
  std::vector<std::string> urls;
  for (int s = 0; s < 4; ++s) {
    urls.push_back("https://www." + site(s * sites / 4) + "/app/v1/items?page=2");
  }
  run_lookups(state, *jar, urls);
}
BENCHMARK(BM_Lookup)->Apply(repeated);

// Requests to every site in a scattered order: the large jar's cookies are
// then mostly out of the cache, which the ratio shows too.
void BM_LookupScattered(benchmark::State& state) {
  const int sites = static_cast<int>(state.range(0));
  const auto jar = make_jar(sites);
  std::vector<std::string> urls;
  for (int s = 0; s < sites; ++s) {
    urls.push_back("https://www." + site((s * 7919) % sites) + "/app/v1/items?page=2");
  }
  run_lookups(state, *jar, urls);
}
BENCHMARK(BM_LookupScattered)->Apply(repeated);

// The floor: the same request to an empty jar (URL parse and host walk).
void BM_LookupEmptyJar(benchmark::State& state) {
  CookieJar jar;
  run_lookups(state, jar, {"https://www." + site(0) + "/app/v1/items?page=2"});
}
BENCHMARK(BM_LookupEmptyJar);

fs::path bench_directory() {
  static const fs::path dir = [] {
    std::string pattern = (fs::temp_directory_path() / "ivz-cookie-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    return fs::path(pattern);
  }();
  return dir;
}

// What a save does on the blocking pool: copy under the lock, JSON text,
// temporary file, fsync, rename.
void BM_Save10000(benchmark::State& state) {
  const auto jar = make_jar(1000);
  const fs::path file = bench_directory() / ".cookies";
  std::size_t bytes = 0;
  for (auto _ : state) {
    const auto text = ivz::http::serialize_cookie_file(jar->persistent_cookies());
    if (!text ||
        !ivz::platform::replace_file_atomically(file, *text, ivz::platform::kOwnerReadWrite)) {
      state.SkipWithError("save failed");
      break;
    }
    bytes = text->size();
  }
  state.counters["file_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_Save10000)->Unit(benchmark::kMillisecond)->Iterations(20);

// The part of a save that is not the disk: copy and JSON text.
void BM_SerializeOnly10000(benchmark::State& state) {
  const auto jar = make_jar(1000);
  for (auto _ : state) {
    auto text = ivz::http::serialize_cookie_file(jar->persistent_cookies());
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_SerializeOnly10000)->Unit(benchmark::kMillisecond);

// The start-up load of the file BM_Save10000 wrote.
void BM_Load10000(benchmark::State& state) {
  {
    const auto jar = make_jar(1000);
    const auto text = ivz::http::serialize_cookie_file(jar->persistent_cookies());
    (void)ivz::platform::replace_file_atomically(bench_directory() / ".cookies", *text,
                                                 ivz::platform::kOwnerReadWrite);
  }
  std::size_t loaded = 0;
  for (auto _ : state) {
    CookieJar jar;
    if (auto load = ivz::http::load_cookie_jar(bench_directory(), jar); !load || !load->loaded) {
      state.SkipWithError("load failed");
      break;
    }
    loaded = jar.size();
  }
  state.counters["cookies"] = static_cast<double>(loaded);
}
BENCHMARK(BM_Load10000)->Unit(benchmark::kMillisecond);

// A file of `count` persistent cookies of one host, each on its own name, as
// a server that sets a new cookie on every answer leaves it (about 140 bytes
// a cookie). The jar keeps the last 180; the load still reads and parses all.
fs::path write_one_domain_file(int count) {
  const fs::path directory = bench_directory() / ("one-domain-" + std::to_string(count));
  (void)ivz::platform::create_private_directory(directory);
  std::vector<ivz::http::Cookie> cookies;
  cookies.reserve(static_cast<std::size_t>(count));
  const auto expires = ivz::http::utc_now() + std::chrono::hours(24);
  for (int i = 0; i < count; ++i) {
    ivz::http::RawCookie raw{.name = "session_" + std::to_string(i), .value = std::string(32, 'v')};
    raw.max_age = 86400;
    raw.path = "/";
    cookies.push_back({std::move(raw),
                       {"/", true},
                       {ivz::http::CookieDomainKind::kHostOnly, "api.site.test"},
                       expires});
  }
  const auto text = ivz::http::serialize_cookie_file(cookies);
  if (!text || !ivz::platform::replace_file_atomically(directory / ".cookies", *text,
                                                       ivz::platform::kOwnerReadWrite)) {
    std::abort();
  }
  return directory;
}

void BM_LoadOneDomain(benchmark::State& state) {
  const fs::path directory = write_one_domain_file(static_cast<int>(state.range(0)));
  std::size_t loaded = 0;
  for (auto _ : state) {
    CookieJar jar;
    if (auto load = ivz::http::load_cookie_jar(directory, jar); !load || !load->loaded) {
      state.SkipWithError("load failed");
      break;
    }
    loaded = jar.size();
  }
  state.counters["kept"] = static_cast<double>(loaded);
  state.counters["file_bytes"] = static_cast<double>(fs::file_size(directory / ".cookies"));
}
BENCHMARK(BM_LoadOneDomain)
    ->Arg(16000)
    ->Arg(160000)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->ComputeStatistics("min", [](const std::vector<double>& times) {
      return *std::min_element(times.begin(), times.end());
    });

// Keeps each benchmark's CPU time per iteration (the fastest repetition) to
// print the ratios after the table; CPU time, because the machine may be
// shared.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (!run.error_occurred) times[run.benchmark_name()] = run.GetAdjustedCPUTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const char* name : {"BM_Lookup", "BM_LookupScattered"}) {
    const auto small = reporter.times.find(std::string(name) + "/100/repeats:10_min");
    const auto large = reporter.times.find(std::string(name) + "/1000/repeats:10_min");
    if (small == reporter.times.end() || large == reporter.times.end()) continue;
    std::cout << name << " ratio, 1,000 sites (3,000 cookies kept) / 100 sites: "
              << large->second / small->second << " (goal <= 1.5)\n";
  }
  const auto small = reporter.times.find("BM_LoadOneDomain/16000/repeats:5_min");
  const auto large = reporter.times.find("BM_LoadOneDomain/160000/repeats:5_min");
  if (small != reporter.times.end() && large != reporter.times.end()) {
    std::cout << "Load of one domain's cookies: 16,000 in " << small->second << " ms, 160,000 in "
              << large->second << " ms, ratio " << large->second / small->second
              << " (goal <= 12)\n";
  }
  fs::remove_all(bench_directory());
  benchmark::Shutdown();
  return 0;
}
