// A 64 MiB response body read by page script through plugin:http|fetch_read_body
// in the client's real shell (WebKitGTK, the command bridge), its replies as
// the ipc: answer's body and pushed (as the page's body reads take them),
// next to the raw transport moving the same number of bytes in byte replies of
// a bench command (64 KiB and 1 MiB each). Alternates the two, prints one JSON line with
// the medians and the ratio, and exits. Run under an X server:
//   xvfb-run -a build/ivz-http-body-bench
#include <algorithm>
#include <string>

#include "bench/shell_bench.h"
#include "http/http_service.h"
#include "tests/support/https_server.h"
#include "tests/support/test_pki.h"

namespace ivz::bench {
namespace {

constexpr std::size_t kBodyBytes = 64u << 20;

constexpr std::string_view kDocument = R"(<!doctype html>
<html><head><meta charset="utf-8"><title>bench</title></head>
<body><h1>HTTP body benchmark</h1><script src="/bench.js"></script></body></html>)";

// @URL@ is the body's address, @TOTAL@ its size.
constexpr std::string_view kScript = R"JS(
const ivz = window.__ivz;
const total = @TOTAL@;
async function throughBridge(options) {
  const rid = await ivz.invoke("plugin:http|fetch",
    { clientConfig: { method: "GET", url: "@URL@", headers: [] } });
  const response = await ivz.invoke("plugin:http|fetch_send", { rid });
  let bytes = 0, reads = 0;
  const started = performance.now();
  for (;;) {
    const reply = await ivz.invoke("plugin:http|fetch_read_body", { rid: response.rid }, options);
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
  await throughBridge({ pushBytes: true });
  await throughTransport(65536);
  const bridge = [], pushed = [], small = [], large = [], reads = [];
  for (let i = 0; i < 5; i++) {
    const b = await throughBridge();
    bridge.push(b.mbPerSecond);
    reads.push(b.reads);
    pushed.push((await throughBridge({ pushBytes: true })).mbPerSecond);
    small.push((await throughTransport(65536)).mbPerSecond);
    large.push((await throughTransport(1048576)).mbPerSecond);
  }
  // The bridge's replies carry the chunks waiting when the page asks
  // (64 KiB to about 1 MiB): both reply sizes of the raw transport are shown.
  await ivz.invoke("plugin:bench|report", {
    bridgeMBps: median(bridge), bridgePushedMBps: median(pushed), readsPerBody: median(reads),
    transport64KiBMBps: median(small), transport1MiBMBps: median(large),
    ratioTo64KiB: median(bridge) / median(small), ratioTo1MiB: median(bridge) / median(large) });
})().catch((error) => ivz.invoke("plugin:bench|report", { error: String(error) }));
)JS";

std::string replaced(std::string text, std::string_view from, const std::string& to) {
  text.replace(text.find(from), from.size(), to);
  return text;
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
  return bench::run_shell_bench(
      bench::kDocument, script, [&](AppBuilder& builder, AppContext& context) {
        builder.register_service("http", std::make_unique<http::HttpService>());
        context.grants = build_grant_table(server.url(""));
      });
}
