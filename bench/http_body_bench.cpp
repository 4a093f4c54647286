// A 64 MiB response body read by page script through plugin:http|fetch_read_body
// in the client's real shell (WebKitGTK, the command bridge, byte replies),
// next to the raw transport moving the same number of bytes in byte replies of
// a bench command (64 KiB and 1 MiB each). Alternates the two, prints one JSON line with
// the medians and the ratio, and exits. Run under an X server:
//   xvfb-run -a build/ivz-http-body-bench
#include <brotli/encode.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "http/http_service.h"
#include "shell/app.h"
#include "shell/gtk/gtk_shell.h"
#include "tests/support/https_server.h"
#include "tests/support/test_pki.h"

namespace ivz::bench {
namespace {

constexpr std::size_t kBodyBytes = 64u << 20;
constexpr std::size_t kReplyBytes = 64u << 10;

constexpr std::string_view kDocument = R"(<!doctype html>
<html><head><meta charset="utf-8"><title>bench</title></head>
<body><h1>HTTP body benchmark</h1><script src="/bench.js"></script></body></html>)";

// @URL@ is the body's address, @TOTAL@ its size.
constexpr std::string_view kScript = R"JS(
const ivz = window.__ivz;
const total = @TOTAL@;
async function throughBridge() {
  const rid = await ivz.invoke("plugin:http|fetch",
    { clientConfig: { method: "GET", url: "@URL@", headers: [] } });
  const response = await ivz.invoke("plugin:http|fetch_send", { rid });
  let bytes = 0, reads = 0;
  const started = performance.now();
  for (;;) {
    const reply = await ivz.invoke("plugin:http|fetch_read_body", { rid: response.rid });
    reads += 1;
    if (reply.byteLength === 1 && new Uint8Array(reply)[0] === 1) break;
    bytes += reply.byteLength - 1;
  }
  const seconds = (performance.now() - started) / 1000;
  if (bytes !== total) throw "read " + bytes;
  return { mbPerSecond: bytes / seconds / 1e6, reads };
}
async function throughTransport(size) {
  let bytes = 0;
  const started = performance.now();
  while (bytes < total) bytes += (await ivz.invoke("plugin:bench|bytes", { size })).byteLength;
  return { mbPerSecond: bytes / ((performance.now() - started) / 1000) / 1e6 };
}
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
(async () => {
  await throughBridge();
  await throughTransport(65536);
  const bridge = [], small = [], large = [], reads = [];
  for (let i = 0; i < 5; i++) {
    const b = await throughBridge();
    bridge.push(b.mbPerSecond);
    reads.push(b.reads);
    small.push((await throughTransport(65536)).mbPerSecond);
    large.push((await throughTransport(1048576)).mbPerSecond);
  }
  // The bridge's replies carry the pieces waiting when the page asks
  // (64 KiB to about 1 MiB): both reply sizes of the raw transport are shown.
  await ivz.invoke("plugin:bench|report", {
    bridgeMBps: median(bridge), readsPerBody: median(reads),
    transport64KiBMBps: median(small), transport1MiBMBps: median(large),
    ratioTo64KiB: median(bridge) / median(small), ratioTo1MiB: median(bridge) / median(large) });
})().catch((error) => ivz.invoke("plugin:bench|report", { error: String(error) }));
)JS";

std::vector<std::uint8_t> compress(std::string_view text) {
  std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(text.size()));
  std::size_t size = out.size();
  BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT,
                        text.size(), reinterpret_cast<const std::uint8_t*>(text.data()), &size,
                        out.data());
  out.resize(size);
  return out;
}

std::string replaced(std::string text, std::string_view from, const std::string& to) {
  text.replace(text.find(from), from.size(), to);
  return text;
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
  testing::trust_test_ca();
  static const std::string body(bench::kBodyBytes, 'b');
  static testing::HttpsServer server;
  server.routes().Get("/body", [](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(body.size(), "application/octet-stream",
                             [](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                               const std::size_t slice = std::min<std::size_t>(length, 1u << 20);
                               return sink.write(body.data() + offset, slice);
                             });
  });
  server.start();

  const std::string script =
      bench::replaced(bench::replaced(std::string(bench::kScript), "@URL@", server.url("/body")),
                      "@TOTAL@", std::to_string(bench::kBodyBytes));
  static const auto document = bench::compress(bench::kDocument);
  static const auto packed_script = bench::compress(script);
  static const PackedAsset assets[] = {{"/bench.js", packed_script, script.size()},
                                       {"/index.html", document, bench::kDocument.size()}};
  static const AssetTable table{assets};
  static const CspHashes hashes{};

  AppBuilder builder;
  builder.register_service("http", std::make_unique<http::HttpService>());
  builder.register_service("bench", std::make_unique<bench::BenchService>());
  AppContext context = build_app_context(table, hashes);
  context.grants = build_grant_table(server.url(""));
  for (const char* command : {"plugin:bench|bytes", "plugin:bench|report"}) {
    bench::grant_to_main(context.grants, command);
  }
  auto app = builder.build(std::move(context));
  app->start_services();
  return gtk::run(*app);
}
