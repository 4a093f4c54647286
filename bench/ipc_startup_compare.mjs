// Runs the shell's bridge benchmark and the bare WebKitGTK floor side by side,
// alternating, and prints medians and ratios: start-up to first paint,
// round trip of a trivial command, 64 KiB byte-reply throughput; three
// series of seven runs each unless told otherwise.
// Run under an X server:  xvfb-run -a node bench/ipc_startup_compare.mjs build [runs] [series]
import { spawn } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

const buildDir = process.argv[2] ?? "build";
const runs = Number(process.argv[3] ?? 7);
const seriesCount = Number(process.argv[4] ?? 3);
const programs = { shell: join(buildDir, "ivz-ipc-shell-bench"), bare: join(buildDir, "ivz-ipc-bare-bench") };

function runOnce(binary) {
  return new Promise((resolve, reject) => {
    const data = mkdtempSync(join(tmpdir(), "ivz-bench-"));
    const started = Date.now();
    const child = spawn(binary, [], { env: { ...process.env, XDG_DATA_HOME: data } });
    let out = "";
    let err = "";
    child.stdout.on("data", (chunk) => (out += chunk));
    child.stderr.on("data", (chunk) => (err = (err + chunk).slice(-2000)));
    const timer = setTimeout(() => child.kill("SIGKILL"), 60000);
    child.on("exit", (code, signal) => {
      clearTimeout(timer);
      rmSync(data, { recursive: true, force: true });
      try {
        const report = JSON.parse(out.trim().split("\n").pop());
        resolve({ ...report, startupMs: report.paintedAt - started });
      } catch {
        reject(new Error(`${binary} printed no report (exit ${code ?? signal}):\n${err}`));
      }
    });
  });
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

// One series: `runs` alternating launches of each program; the medians of
// each figure and the shell's ratios to the bare program.
async function series() {
  const results = { shell: [], bare: [] };
  for (let i = 0; i < runs; i++) {
    for (const name of ["bare", "shell"]) results[name].push(await runOnce(programs[name]));
  }
  const of = (name, pick) => median(results[name].map(pick));
  const figures = {};
  for (const name of ["shell", "bare"]) {
    figures[name] = {
      startupMs: of(name, (r) => r.startupMs),
      roundTripMs: of(name, (r) => r.roundTripMs),
      mbPerSecond: of(name, (r) => r.bytesPerSecond) / 1e6,
    };
  }
  return {
    ...figures,
    startup: figures.shell.startupMs / figures.bare.startupMs,
    roundTrip: figures.shell.roundTripMs / figures.bare.roundTripMs,
    bytes: figures.bare.mbPerSecond / figures.shell.mbPerSecond,
  };
}

// Several series, so that one noisy series can neither pass nor fail a goal:
// each ratio is judged on the median of the series' ratios.
const all = [];
for (let i = 0; i < seriesCount; i++) all.push(await series());
const f = (n) => n.toFixed(3);
const line = (label, pick, detail, goal) => {
  const ratios = all.map(pick);
  console.log(
    `${label}: ratio median ${f(median(ratios))}, spread ${f(Math.min(...ratios))}-${f(Math.max(...ratios))} ` +
      `(goal <= ${goal}); per series ${all.map(detail).join("; ")}`,
  );
};
console.log(`${seriesCount} series of ${runs} runs of each program, medians per series`);
line("start-up to first paint", (s) => s.startup,
  (s) => `shell ${s.shell.startupMs} ms / bare ${s.bare.startupMs} ms`, "1.0");
line("trivial command round trip", (s) => s.roundTrip,
  (s) => `shell ${f(s.shell.roundTripMs)} ms / bare ${f(s.bare.roundTripMs)} ms`, "1.1");
line("64 KiB byte replies (time)", (s) => s.bytes,
  (s) => `shell ${f(s.shell.mbPerSecond)} MB/s / bare ${f(s.bare.mbPerSecond)} MB/s`, "1.2");
