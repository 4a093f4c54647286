// Bulk bytes through the bridge, side by side with curl: the real client
// (test flavour) uploads (`api.post` with a Uint8Array body) and downloads
// (`api.get(...).arrayBuffer()`) 1, 8 and 64 MiB through its API client
// against a loopback HTTPS server, and curl does the same against the same
// server in the same run. Prints medians of three, the ratios, and the host
// process's resident-memory high-water mark before and after; asserts
// nothing. Run under an X server, on a network namespace of its own (the
// client's API base is a fixed loopback port):
//   xvfb-run -a node bench/bridge_bulk.mjs build-test/dod-ivoreze /usr/bin/WebKitWebDriver build-test/test-pki [runs] [MiB,MiB,...]
import { execFile } from "node:child_process";
import { promisify } from "node:util";
import { randomBytes } from "node:crypto";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { createServer } from "node:https";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { memoryMiB, sessionProcess } from "../tests/e2e/support/processes.mjs";
import { answerWithReceipt } from "../tests/e2e/support/upload_receipt.mjs";
import { ClientSession } from "../tests/e2e/support/webdriver.mjs";

const client = resolve(process.argv[2] ?? "build-test/dod-ivoreze");
const driverBinary = process.argv[3] ?? "/usr/bin/WebKitWebDriver";
const pkiDir = resolve(process.argv[4] ?? "build-test/test-pki");
const RUNS = Number(process.argv[5] ?? 3);
const SIZES_MIB = (process.argv[6] ?? "1,8,64").split(",").map(Number);
const API_PORT = 47802;
const API = `https://localhost:${API_PORT}`;
const MiB = 1024 * 1024;

// The bytes every download serves and every upload sends: random, so that
// nothing on the road can compress them.
const largest = randomBytes(Math.max(...SIZES_MIB) * MiB);

// POST /upload answers the byte count and SHA-256 of what arrived;
// GET /body/<n> serves the first n bytes of `largest`, streamed as a file
// server would. Handed to Node whole, a body is encrypted whole before its
// first byte leaves: hundreds of milliseconds of the server's in every
// figure, and more after a connection that just closed.
// Writes `bytes` in 1 MiB slices, each when the socket has room.
function streamBytes(response, bytes) {
  let at = 0;
  const more = () => {
    while (at < bytes.length) {
      const slice = bytes.subarray(at, at + MiB);
      at += slice.length;
      if (!response.write(slice)) return void response.once("drain", more);
    }
    response.end();
  };
  more();
}

const server = createServer(
  { key: readFileSync(join(pkiDir, "server.key")), cert: readFileSync(join(pkiDir, "server.pem")) },
  (request, response) => {
    const path = request.url.split("?")[0];
    if (request.method === "POST" && path === "/upload") {
      answerWithReceipt(request, response);
    } else if (request.method === "GET" && path.startsWith("/body/")) {
      request.resume();
      const size = Number(path.slice("/body/".length));
      response.writeHead(200, { "Content-Type": "application/octet-stream", "Content-Length": size });
      streamBytes(response, largest.subarray(0, size));
    } else {
      request.resume();
      response.writeHead(404).end();
    }
  },
);
await new Promise((done) => server.listen(API_PORT, "127.0.0.1", done));

const work = mkdtempSync(join(tmpdir(), "ivz-bulk-"));
const caFile = join(pkiDir, "ca.pem");

// curl's own transfer time, in ms, for one request. Asynchronous: the server
// runs in this process.
async function curlMs(args) {
  const { stdout } = await promisify(execFile)(
    "curl",
    ["-s", "-S", "--fail", "--cacert", caFile, "-o", "/dev/null", "-w", "%{time_total}", ...args],
    { encoding: "utf8" },
  );
  return Number(stdout.trim()) * 1000;
}

function curlUpload(size) {
  const file = join(work, `upload-${size}`);
  writeFileSync(file, largest.subarray(0, size));
  return curlMs(["-X", "POST", "-H", "Content-Type: application/octet-stream", "--data-binary", `@${file}`, `${API}/upload`]);
}

const curlDownload = (size) => curlMs([`${API}/body/${size}`]);

const app = await ClientSession.start({ client, driverBinary, workDir: work });
const pid = sessionProcess(client, app.dataHome);
const highWaterMiB = (pid) => memoryMiB(pid, "VmHWM");

try {
  // One transfer in the page, timed there; the page makes its upload bytes
  // before the clock starts, and checks what the server or the body says.
  async function clientMs(way, size) {
    const answer = await app.executeAsync(
      `const { api } = window.__ivzTest;
      const size = ${size};
      const way = ${JSON.stringify(way)};
      (async () => {
        const options = { timeout: 600000, retry: 0 };
        if (way === "upload") {
          const body = new Uint8Array(size);
          for (let i = 0; i < size; i += 65536) crypto.getRandomValues(body.subarray(i, i + 65536));
          const start = performance.now();
          const receipt = await api.post("upload", { body, ...options }).json();
          const ms = performance.now() - start;
          return receipt.length === size ? { ms } : { error: "the server received " + receipt.length };
        }
        const start = performance.now();
        const bytes = await api.get("body/" + size, options).arrayBuffer();
        const ms = performance.now() - start;
        return bytes.byteLength === size ? { ms } : { error: "the page received " + bytes.byteLength };
      })().then(done, (e) => done({ error: String(e) }));`,
    );
    if (answer.error) throw new Error(`${way} of ${size} bytes: ${answer.error}`);
    return answer.ms;
  }

  const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

  // A small transfer each way first, so that neither side pays its first
  // connection in the figures.
  await clientMs("upload", 1024);
  await clientMs("download", 1024);
  await curlUpload(1024);
  await curlDownload(1024);

  const before = highWaterMiB(pid);
  console.log(`medians of ${RUNS}; host process ${pid}; RSS high-water before ${before.toFixed(1)} MiB`);
  console.log("body | upload client / curl (ms) | ratio | download client / curl (ms) | ratio");
  for (const mib of SIZES_MIB) {
    const size = mib * MiB;
    const times = { upload: { client: [], curl: [] }, download: { client: [], curl: [] } };
    for (let run = 0; run < RUNS; run++) {
      times.upload.client.push(await clientMs("upload", size));
      times.upload.curl.push(await curlUpload(size));
      times.download.client.push(await clientMs("download", size));
      times.download.curl.push(await curlDownload(size));
    }
    const row = ["upload", "download"].map((way) => {
      const ours = median(times[way].client);
      const theirs = median(times[way].curl);
      return `${ours.toFixed(0)} / ${theirs.toFixed(0)} | ${(ours / theirs).toFixed(2)}×`;
    });
    console.log(`${mib} MiB | ${row.join(" | ")}`);
  }
  const after = highWaterMiB(pid);
  console.log(
    `RSS high-water after ${after.toFixed(1)} MiB (grew ${(after - before).toFixed(1)} MiB; largest body ${Math.max(...SIZES_MIB)} MiB)`,
  );
} finally {
  await app.close();
  server.close();
  rmSync(work, { recursive: true, force: true });
}
process.exit(0);
