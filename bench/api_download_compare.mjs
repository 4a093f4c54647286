// A large download through the page's API client in the real client (test
// flavour), `api.get(path).arrayBuffer()`, beside curl fetching the same body
// from the same loopback HTTPS server. Alternates the two, prints the medians
// and the ratio; asserts nothing. Run under an X server:
//   xvfb-run -a node bench/api_download_compare.mjs build-test/dod-ivoreze /usr/bin/WebKitWebDriver build-test/test-pki [MiB...]
import { spawn } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { createServer } from "node:https";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { ClientSession } from "../tests/e2e/support/webdriver.mjs";

const client = resolve(process.argv[2] ?? "build-test/dod-ivoreze");
const driverBinary = process.argv[3] ?? "/usr/bin/WebKitWebDriver";
const pkiDir = resolve(process.argv[4] ?? "build-test/test-pki");
const sizes = process.argv.slice(5).map(Number);
const RUNS = 5;
const API_PORT = 47802;
const API = `https://localhost:${API_PORT}`;
const median = (xs) => [...xs].sort((a, b) => a - b)[xs.length >> 1];

// /blob/<MiB>: that many MiB, written in 1 MiB slices as the socket drains.
const slice = Buffer.alloc(1 << 20, 0x62);
const server = createServer(
  { key: readFileSync(join(pkiDir, "server.key")), cert: readFileSync(join(pkiDir, "server.pem")) },
  (request, response) => {
    const mib = Number(request.url.split("/")[2]);
    response.writeHead(200, { "Content-Type": "application/octet-stream", "Content-Length": mib << 20 });
    let left = mib;
    const more = () => {
      while (left > 0) {
        left -= 1;
        if (!response.write(slice)) return response.once("drain", more);
      }
      response.end();
    };
    more();
  },
);
await new Promise((done) => server.listen(API_PORT, "127.0.0.1", done));

// Asynchronous: the server answering curl runs in this process.
function curlSeconds(mib) {
  const started = process.hrtime.bigint();
  const curl = spawn("curl", ["-sS", "-o", "/dev/null", "--cacert", join(pkiDir, "ca.pem"), `${API}/blob/${mib}`]);
  return new Promise((done, fail) =>
    curl.on("exit", (status) =>
      status === 0 ? done(Number(process.hrtime.bigint() - started) / 1e9) : fail(new Error(`curl: ${status}`)),
    ),
  );
}

const work = mkdtempSync(join(tmpdir(), "ivz-download-bench-"));
const app = await ClientSession.start({ client, driverBinary, workDir: work });
try {
  for (const mib of sizes.length ? sizes : [8, 64]) {
    const clientTimes = [];
    const curlTimes = [];
    for (let run = 0; run <= RUNS; run++) {
      const answer = await app.executeAsync(
        `const started = performance.now();
         window.__ivzTest.api.get("blob/${mib}").arrayBuffer().then(
           (bytes) => done({ seconds: (performance.now() - started) / 1000, length: bytes.byteLength }),
           (error) => done({ error: String(error) }));`,
      );
      if (answer.error || answer.length !== mib << 20) throw new Error(JSON.stringify(answer));
      const curl = await curlSeconds(mib);
      if (run === 0) continue; // warm-up
      clientTimes.push(answer.seconds);
      curlTimes.push(curl);
    }
    const c = median(clientTimes);
    const k = median(curlTimes);
    console.log(
      `${mib} MiB: client ${(c * 1000).toFixed(0)} ms (${((mib << 20) / c / 1e6).toFixed(0)} MB/s), ` +
        `curl ${(k * 1000).toFixed(0)} ms (${((mib << 20) / k / 1e6).toFixed(0)} MB/s), ratio ${(c / k).toFixed(2)}`,
    );
  }
} finally {
  await app.close();
  server.closeAllConnections();
  server.close();
  rmSync(work, { recursive: true, force: true });
}
