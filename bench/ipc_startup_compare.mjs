// Runs the shell's bridge benchmark and the bare WebKitGTK floor side by side,
// alternating, and prints medians and ratios: start-up to first paint,
// round trip of a trivial command, 64 KiB byte-reply throughput.
// Run under an X server:  xvfb-run -a node bench/ipc_startup_compare.mjs build [runs]
import { spawn } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

const buildDir = process.argv[2] ?? "build";
const runs = Number(process.argv[3] ?? 5);
const programs = { shell: join(buildDir, "ivz-ipc-shell-bench"), bare: join(buildDir, "ivz-ipc-bare-bench") };

function runOnce(binary) {
  return new Promise((resolve, reject) => {
    const data = mkdtempSync(join(tmpdir(), "ivz-bench-"));
    const started = Date.now();
    const child = spawn(binary, [], { env: { ...process.env, XDG_DATA_HOME: data } });
    let out = "";
    child.stdout.on("data", (chunk) => (out += chunk));
    child.stderr.on("data", () => {});
    const timer = setTimeout(() => child.kill("SIGKILL"), 60000);
    child.on("exit", () => {
      clearTimeout(timer);
      rmSync(data, { recursive: true, force: true });
      try {
        const report = JSON.parse(out.trim().split("\n").pop());
        resolve({ ...report, startupMs: report.paintedAt - started });
      } catch {
        reject(new Error(`${binary} printed no report`));
      }
    });
  });
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const results = { shell: [], bare: [] };
for (let i = 0; i < runs; i++) {
  for (const name of ["bare", "shell"]) results[name].push(await runOnce(programs[name]));
}
const summary = {};
for (const name of ["shell", "bare"]) {
  summary[name] = {
    startupMs: median(results[name].map((r) => r.startupMs)),
    roundTripMs: median(results[name].map((r) => r.roundTripMs)),
    mbPerSecond: median(results[name].map((r) => r.bytesPerSecond)) / 1e6,
  };
}
const f = (n) => n.toFixed(3);
console.log(`runs: ${runs} each, medians`);
console.log(`start-up to first paint: shell ${summary.shell.startupMs} ms, bare ${summary.bare.startupMs} ms, ratio ${f(summary.shell.startupMs / summary.bare.startupMs)} (goal <= 1.1)`);
console.log(`trivial command round trip: shell ${f(summary.shell.roundTripMs)} ms, bare ${f(summary.bare.roundTripMs)} ms, ratio ${f(summary.shell.roundTripMs / summary.bare.roundTripMs)} (goal <= 1.2)`);
console.log(`64 KiB byte replies: shell ${f(summary.shell.mbPerSecond)} MB/s, bare ${f(summary.bare.mbPerSecond)} MB/s, time ratio ${f(summary.bare.mbPerSecond / summary.shell.mbPerSecond)} (goal <= 1.2)`);
