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
(async () => {
  const paintedAt = await painted;
  for (let i = 0; i < 100; i++) await window.__ivz.invoke("plugin:app|version");
  // The page's clock is coarse, so time the whole series.
  const calls = 2000;
  const first = performance.now();
  for (let i = 0; i < calls; i++) await window.__ivz.invoke("plugin:app|version");
  const roundTripMs = (performance.now() - first) / calls;
  for (let i = 0; i < 20; i++) await window.__ivz.invoke("plugin:bench|bytes");
  const rounds = 500;
  let bytes = 0;
  const started = performance.now();
  for (let i = 0; i < rounds; i++) bytes += (await window.__ivz.invoke("plugin:bench|bytes")).byteLength;
  const seconds = (performance.now() - started) / 1000;
  await window.__ivz.invoke("plugin:bench|report", {
    paintedAt,
    roundTripMs,
    bytesPerSecond: bytes / seconds,
  });
})();
)JS";

inline constexpr std::size_t kReplyBytes = 64 * 1024;

}  // namespace ivz::bench
