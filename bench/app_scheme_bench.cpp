// Answering each packed asset through the app scheme, next to a bare Brotli
// decompression of the same stream into a buffer of the known size (the
// floor). Prints the ratio per asset after the runs.
#include <benchmark/benchmark.h>
#include <brotli/decode.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "host/app_config.h"
#include "host/app_scheme.h"
#include "host/packed_assets.h"

namespace {

const ivz::AppSchemeResponder& responder() {
  static const ivz::AppSchemeResponder instance(
      ivz::packed_page(), ivz::packed_page_csp_hashes(), std::string(ivz::kAppOrigin),
      ivz::app_config().security.content_security_policy);
  return instance;
}

void answer(benchmark::State& state, const ivz::PackedAsset* asset) {
  const std::string url = std::string(ivz::kAppOrigin) + std::string(asset->key);
  for (auto _ : state) {
    auto response = responder().respond(url);
    benchmark::DoNotOptimize(response.body.data());
  }
}

void bare_decompress(benchmark::State& state, const ivz::PackedAsset* asset) {
  const auto size = asset->size;
  for (auto _ : state) {
    std::vector<std::uint8_t> out(size);
    std::size_t decoded = size;
    BrotliDecoderDecompress(asset->data.size(), asset->data.data(), &decoded, out.data());
    benchmark::DoNotOptimize(out.data());
  }
}

// Collects per-benchmark times so that the ratios can be printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs) times_[run.benchmark_name()] = run.GetAdjustedCPUTime();
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\n%-60s %s\n", "asset", "answer / bare decompress");
    double all_answers = 0, all_floors = 0;
    for (const auto& asset : ivz::packed_page().assets()) {
      const std::string key(asset.key);
      const double answer = times_["answer" + key], bare = times_["floor" + key];
      all_answers += answer;
      all_floors += bare;
      if (bare > 0) std::printf("%-60s %.3f\n", key.c_str(), answer / bare);
    }
    // One page load asks for every asset once.
    if (all_floors > 0) std::printf("%-60s %.3f\n", "whole page", all_answers / all_floors);
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
  for (const auto& asset : ivz::packed_page().assets()) {
    benchmark::RegisterBenchmark(("answer" + std::string(asset.key)).c_str(), answer, &asset);
    benchmark::RegisterBenchmark(("floor" + std::string(asset.key)).c_str(), bare_decompress, &asset);
  }
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
}
