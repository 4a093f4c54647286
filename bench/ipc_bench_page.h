// The page both sides of the bridge benchmark load: it times its first paint,
// round trips of a trivial command and 64 KiB byte replies, then reports.
#pragma once

#include <string_view>

namespace ivz::bench {

inline constexpr std::string_view kBenchDocument = R"(<!doctype html>
<html><head><meta charset="utf-8"><title>bench</title></head>
<body><h1>Bridge benchmark</h1><script src="/bench.js"></script></body></html>)";

inline constexpr std::string_view kBenchScript = R"JS(
const painted = new Promise((resolve) =>
  requestAnimationFrame(() => requestAnimationFrame(() => resolve(Date.now()))));
const median = (values) => values.sort((a, b) => a - b)[Math.floor(values.length / 2)];
(async () => {
  const paintedAt = await painted;
  for (let i = 0; i < 100; i++) await window.__ivz.invoke("plugin:app|version");
  const times = [];
  for (let i = 0; i < 2000; i++) {
    const start = performance.now();
    await window.__ivz.invoke("plugin:app|version");
    times.push(performance.now() - start);
  }
  for (let i = 0; i < 20; i++) await window.__ivz.invoke("plugin:bench|bytes");
  const rounds = 500;
  let bytes = 0;
  const started = performance.now();
  for (let i = 0; i < rounds; i++) bytes += (await window.__ivz.invoke("plugin:bench|bytes")).byteLength;
  const seconds = (performance.now() - started) / 1000;
  await window.__ivz.invoke("plugin:bench|report", {
    paintedAt,
    roundTripMs: median(times),
    bytesPerSecond: bytes / seconds,
  });
})();
)JS";

inline constexpr std::size_t kReplyBytes = 64 * 1024;

}  // namespace ivz::bench
