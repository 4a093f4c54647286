// The real client's start-up with the largest cookie file the reader takes
// beside the same start with an empty one: launches alternate, and for each
// the time from launch to the page's document loaded and to its home page's
// script asked for (the client's own start-up time stamps). Prints medians
// and the difference; asserts nothing. Run under an X server:
//   xvfb-run -a node bench/startup_with_jar.mjs build/dod-ivoreze [runs]
import { spawn } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";

const client = resolve(process.argv[2] ?? "build/dod-ivoreze");
const runs = Number(process.argv[3] ?? 7);
const IDENTIFIER = "be.varnholt.erp.preprod";
const MAX_FILE_BYTES = 64 << 20; // the reader's limit

// Cookies of 2,000 sites until the next one would pass the reader's limit.
function largestCookieFile() {
  const parts = [];
  let size = 2; // the brackets
  for (let i = 0; ; i++) {
    const element = JSON.stringify({
      raw_cookie: `c${i}=${"v".repeat(100)}; Path=/; Secure; HttpOnly`,
      path: ["/", true],
      domain: { HostOnly: `site${i % 2000}.example` },
      expires: { AtUtc: "2099-01-01T00:00:00Z" },
    });
    if (size + element.length + 1 > MAX_FILE_BYTES) break;
    parts.push(element);
    size += element.length + 1;
  }
  return { text: `[${parts.join(",")}]`, cookies: parts.length };
}

function launch(cookieText) {
  const home = mkdtempSync(join(tmpdir(), "ivz-jar-start-"));
  const data = join(home, IDENTIFIER);
  mkdirSync(data, { recursive: true, mode: 0o700 });
  if (cookieText) writeFileSync(join(data, ".cookies"), cookieText, { mode: 0o600 });
  return new Promise((done, fail) => {
    const started = Date.now();
    const child = spawn(client, [], {
      env: { ...process.env, XDG_DATA_HOME: home, IVZ_TRACE_STARTUP: "1" },
      stdio: ["ignore", "ignore", "pipe"],
    });
    const seen = {};
    let rest = "";
    const limit = setTimeout(() => child.kill("SIGKILL"), 60_000);
    child.stderr.on("data", (chunk) => {
      rest += chunk;
      const lines = rest.split("\n");
      rest = lines.pop();
      for (const line of lines) {
        const match = /^ivz-startup (\S+) (.*)$/.exec(line);
        if (!match) continue;
        const at = Math.round(Number(match[1]) - started);
        const step = match[2];
        if (step === "load finished") seen.document ??= at;
        if (step === "cookie jar loaded") seen.jar ??= at;
        if (/\/assets\/HomePage-[^/]*\.js$/.test(step)) seen.home ??= at;
        if (seen.document !== undefined && seen.home !== undefined && seen.jar !== undefined) {
          child.kill("SIGTERM");
        }
      }
    });
    child.on("exit", () => {
      clearTimeout(limit);
      rmSync(home, { recursive: true, force: true });
      if (seen.document === undefined || seen.home === undefined) {
        fail(new Error("the client did not reach its page"));
      } else done(seen);
    });
  });
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const big = largestCookieFile();
const results = { empty: [], largest: [] };
for (let i = 0; i < runs; i++) {
  results.empty.push(await launch(null));
  results.largest.push(await launch(big.text));
}
const of = (name, key) => median(results[name].map((r) => r[key]));
console.log(
  `largest accepted cookie file: ${big.cookies} cookies, ${(big.text.length / 2 ** 20).toFixed(1)} MiB; ${runs} launches each, medians`,
);
for (const [key, label] of [
  ["document", "document loaded"],
  ["home", "home page script asked"],
  ["jar", "cookie jar loaded"],
]) {
  const empty = of("empty", key);
  const largest = of("largest", key);
  console.log(
    `${label}: empty jar ${empty} ms, largest ${largest} ms, difference ${largest - empty} ms` +
      (key === "home" ? " (goal < 1000)" : ""),
  );
}
