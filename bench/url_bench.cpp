// The URL layer on the bridge's hot path: parsing a request URL and checking
// it against the scope pattern. The goal for a scope check is under 2 µs.
#include <benchmark/benchmark.h>

#include "net/scope_pattern.h"
#include "net/url.h"

namespace {

constexpr std::string_view kApiUrl = "https://api.preprod.erp.varnholt.be/v1/employees?page=2";
constexpr std::string_view kScope = "https://api.preprod.erp.varnholt.be/*";

void BM_ParseApiUrl(benchmark::State& state) {
  for (auto _ : state) {
    auto url = ivz::net::parse_url(kApiUrl);
    benchmark::DoNotOptimize(url);
  }
}
BENCHMARK(BM_ParseApiUrl);

void BM_MatchParsedUrlAgainstScope(benchmark::State& state) {
  auto scope = ivz::net::scope_pattern_from_url_value(kScope);
  auto url = ivz::net::parse_url(kApiUrl);
  for (auto _ : state) benchmark::DoNotOptimize(scope->test(*url));
}
BENCHMARK(BM_MatchParsedUrlAgainstScope);

// The whole check as the bridge runs it: parse the page's URL text, test it
// against the compiled scope, take the href that will be sent.
void BM_ScopeCheck(benchmark::State& state) {
  auto scope = ivz::net::scope_pattern_from_url_value(kScope);
  for (auto _ : state) {
    auto url = ivz::net::parse_url(kApiUrl);
    bool allowed = url && scope->test(*url);
    std::string href = allowed ? url->href() : std::string();
    benchmark::DoNotOptimize(href);
  }
}
BENCHMARK(BM_ScopeCheck);

void BM_CompileScope(benchmark::State& state) {
  for (auto _ : state) {
    auto scope = ivz::net::scope_pattern_from_url_value(kScope);
    benchmark::DoNotOptimize(scope);
  }
}
BENCHMARK(BM_CompileScope);

}  // namespace
