/*
 * Runs a benchmark page inside the real shell. The page and its script are Brotli-packed into an
 * asset table, a `bench` service is registered, and its two commands are granted to the main
 * window before the app is built. Services start next, then the GTK loop runs until the page calls
 * `report`, which ends the process from inside the command handler. The packed buffers and the
 * table are locals of run_shell_bench and stay alive while the loop runs.
 */
#include "bench/shell_bench.h"

#include <brotli/encode.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "base/startup_trace.h"
#include "bench/ipc_bench_page.h"
#include "shell/gtk/gtk_shell.h"

namespace ivz::bench {
namespace {

// `size` goes in as the buffer's capacity, set to the worst case for this input, and comes back as
// the number of bytes written, to which the buffer is then cut.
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
    add_command("bytes", [](const CommandCall& call) -> CommandResult {
      IVZ_TRY(size, call.reader().optional<std::size_t>("size"));
      return Reply(Bytes(size.value_or(kReplyBytes), 0x5a));
    });
    add_command("report", [](const CommandCall& call) -> CommandResult {
      std::printf("%s\n", call.args().dump().c_str());
      std::fflush(stdout);
      std::_Exit(0);
    });
  }
};

}  // namespace

void grant_to_main(GrantTable& table, std::string command) {
  Grant grant;
  grant.windows = {"main"};
  // Appends without looking for an existing entry, then sorts again because GrantTable::grants_for
  // does a binary search. Use it for commands not yet in the table, since a lookup returns only
  // the first of two equal keys.
  table.commands.push_back({std::move(command), {grant}});
  std::sort(table.commands.begin(), table.commands.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
}

int run_shell_bench(std::string_view document, std::string_view script,
                    const ShellBenchSetup& setup) {
  const auto packed_document = compress(document);
  const auto packed_script = compress(script);
  const PackedAsset assets[] = {{"/bench.js", packed_script, script.size()},
                                {"/index.html", packed_document, document.size()}};
  const AssetTable table{assets};
  const CspHashes hashes{};

  AppBuilder builder;
  builder.register_service("bench", std::make_unique<BenchService>());
  AppContext context = build_app_context(table, hashes);
  // The default `setup` is an empty std::function, and calling that would throw. The hook must run
  // before build, which takes the context by move.
  if (setup) setup(builder, context);
  for (const char* command : {"plugin:bench|bytes", "plugin:bench|report"}) {
    grant_to_main(context.grants, command);
  }
  auto app = builder.build(std::move(context));
  trace_startup("app built");
  app->start_services();
  trace_startup("services started");
  return gtk::run(*app);
}

}  // namespace ivz::bench
