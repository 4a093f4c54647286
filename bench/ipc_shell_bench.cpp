// The client's shell carrying the benchmark page: the real command bridge
// (key, access check, task runtime, main-thread reply) with one extra service
// granted to the main window. Prints one JSON line and exits.
#include <brotli/encode.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "bench/ipc_bench_page.h"
#include "shell/app.h"
#include "shell/gtk/gtk_shell.h"

namespace ivz::bench {
namespace {

std::vector<std::uint8_t> compress(std::string_view text) {
  std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(text.size()));
  std::size_t size = out.size();
  BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT,
                        text.size(), reinterpret_cast<const std::uint8_t*>(text.data()), &size,
                        out.data());
  out.resize(size);
  return out;
}

class BenchService : public Service {
 public:
  BenchService() {
    add_command("bytes", [](const CommandCall&) -> CommandResult {
      return Reply(Bytes(kReplyBytes, 0x5a));
    });
    add_command("report", [](const CommandCall& call) -> CommandResult {
      std::printf("%s\n", call.args().dump().c_str());
      std::fflush(stdout);
      std::_Exit(0);
    });
  }
};

void grant_to_main(GrantTable& table, std::string command) {
  Grant grant;
  grant.windows = {"main"};
  table.commands.push_back({std::move(command), {grant}});
  std::sort(table.commands.begin(), table.commands.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
}

}  // namespace
}  // namespace ivz::bench

int main() {
  using namespace ivz;
  static const auto document = bench::compress(bench::kBenchDocument);
  static const auto script = bench::compress(bench::kBenchScript);
  static const PackedAsset assets[] = {{"/bench.js", script, bench::kBenchScript.size()},
                                       {"/index.html", document, bench::kBenchDocument.size()}};
  static const AssetTable table{assets};
  static const CspHashes hashes{};

  AppBuilder builder;
  builder.register_service("bench", std::make_unique<bench::BenchService>());
  AppContext context = build_app_context(table, hashes);
  for (const char* command : {"plugin:bench|bytes", "plugin:bench|report"}) {
    bench::grant_to_main(context.grants, command);
  }
  auto app = builder.build(std::move(context));
  app->start_services();
  return gtk::run(*app);
}
