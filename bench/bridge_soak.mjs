// Soak benchmark of the HTTP bridge in the real client (test flavour): for
// each way a page drops a request, 1,000 of them through the page, and the
// host process's resident memory and open files before and after. Prints
// figures; asserts nothing. Run under an X server:
//   xvfb-run -a node bench/bridge_soak.mjs build-test/dod-ivoreze /usr/bin/WebKitWebDriver build-test/test-pki [count] [way]
import { mkdtempSync, readFileSync, readdirSync, rmSync } from "node:fs";
import { createServer } from "node:https";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { memoryMiB, sessionProcess } from "../tests/e2e/support/processes.mjs";
import { ClientSession, sleep } from "../tests/e2e/support/webdriver.mjs";

const client = resolve(process.argv[2] ?? "build-test/dod-ivoreze");
const driverBinary = process.argv[3] ?? "/usr/bin/WebKitWebDriver";
const pkiDir = resolve(process.argv[4] ?? "build-test/test-pki");
const COUNT = Number(process.argv[5] ?? 1000);
const ONLY = process.argv[6]; // run only the ways whose name contains this text
const ROUNDS = Number(process.argv[7] ?? 1); // batches per way, to tell growth from a plateau
const WARM_UP = 50;
const API_PORT = 47802;
const API = `https://localhost:${API_PORT}`;

// /hold never answers (until the end); /nobody answers 204; /page 4 KiB;
// /body/<n> n bytes.
const held = new Set();
const server = createServer(
  { key: readFileSync(join(pkiDir, "server.key")), cert: readFileSync(join(pkiDir, "server.pem")) },
  (request, response) => {
    const path = request.url.split("?")[0];
    request.resume();
    if (path === "/hold") {
      held.add(response);
      response.on("close", () => held.delete(response));
    } else if (path === "/nobody") {
      response.writeHead(204).end();
    } else if (path === "/page") {
      response.writeHead(200, { "Content-Type": "text/plain" }).end("p".repeat(4096));
    } else if (path.startsWith("/body/")) {
      const size = Number(path.slice("/body/".length));
      response.writeHead(200, { "Content-Type": "application/octet-stream" });
      response.end(Buffer.alloc(size, 7));
    } else {
      response.writeHead(404).end();
    }
  },
);
await new Promise((done) => server.listen(API_PORT, "127.0.0.1", done));

// Page scripts: `one(i)` drops one request; run `n` of them, 10 at a time.
const WAYS = {
  "cancel before send (64 KiB body)": `
    const rid = await invoke("plugin:http|fetch", { clientConfig: {
      method: "PUT", url: API + "/hold", headers: [], data: Array.from(new Uint8Array(65536)) } });
    await invoke("plugin:http|fetch_cancel", { rid });`,
  "cancel during send": `
    const rid = await invoke("plugin:http|fetch", { clientConfig: {
      method: "GET", url: API + "/hold", headers: [] } });
    const send = invoke("plugin:http|fetch_send", { rid }).catch(() => {});
    await new Promise((r) => setTimeout(r, 5));
    await invoke("plugin:http|fetch_cancel", { rid }).catch(() => {});
    await send;`,
  "time-out through the API client (256 KiB PUT, 40 ms)": `
    await api.put("hold", { body: new Uint8Array(262144), timeout: 40, retry: 0 }).catch(() => {});`,
  "null-body status (DELETE answered 204)": `
    await api.delete("nobody");`,
  "HEAD": `
    await api.head("page");`,
  "unread body cancelled (1 MiB)": `
    const response = await api.get("body/1048576");
    await response.body.cancel();`,
  "unread body dropped (64 KiB, left to the collector)": `
    await api.get("body/65536");`,
  "unread body dropped by a client with an afterResponse hook (64 KiB, left to the collector)": `
    await api.extend({ hooks: { afterResponse: [() => {}] } }).get("body/65536");`,
};

const rssMiB = (pid) => memoryMiB(pid, "VmRSS");
const openFiles = (pid) => readdirSync(`/proc/${pid}/fd`).length;

const work = mkdtempSync(join(tmpdir(), "ivz-soak-"));
const app = await ClientSession.start({ client, driverBinary, workDir: work });
await app.webdriver("POST", `/session/${app.id}/timeouts`, { script: 30 * 60 * 1000 });
const pid = sessionProcess(client, app.dataHome);

async function drop(way, n) {
  const answer = await app.executeAsync(
    `const { api } = window.__ivzTest;
    const invoke = window.__ivz.invoke;
    const API = ${JSON.stringify(API)};
    const one = async () => { ${WAYS[way]} };
    (async () => {
      let next = 0;
      const lane = async () => { while (next < ${n}) { next++; await one(); } };
      await Promise.all(Array.from({ length: 10 }, lane));
    })().then(() => done({ ok: true }), (e) => done({ error: String(e) }));`,
  );
  if (answer.error) throw new Error(`${way}: ${answer.error}`);
}

console.log(`${COUNT} requests dropped per way; host process ${pid}`);
console.log("way | RSS before (MiB) | RSS after (MiB) | growth (MiB) | open files before/after | seconds");
for (const way of Object.keys(WAYS).filter((name) => !ONLY || name.includes(ONLY))) {
  await drop(way, WARM_UP);
  await sleep(1000);
  for (let round = 0; round < ROUNDS; round++) await measure(way);
}

async function measure(way) {
  const before = { rss: rssMiB(pid), files: openFiles(pid) };
  const start = performance.now();
  await drop(way, COUNT);
  const seconds = (performance.now() - start) / 1000;
  await sleep(2000); // cancels and closes in flight settle
  const after = { rss: rssMiB(pid), files: openFiles(pid) };
  console.log(
    `${way} | ${before.rss.toFixed(1)} | ${after.rss.toFixed(1)} | ${(after.rss - before.rss).toFixed(1)} | ${before.files}/${after.files} | ${seconds.toFixed(1)}`,
  );
  if (way.includes("collector")) {
    // The page's collector runs when the page allocates: give it reason to.
    await app.executeAsync(`
      (async () => {
        for (let i = 0; i < 200; i++) {
          new Array(1 << 18).fill(i);
          await new Promise((r) => setTimeout(r, 5));
        }
      })().then(() => done(true));`);
    await sleep(2000);
    const collected = rssMiB(pid);
    console.log(
      `  ... after the page allocated (its collector ran) | ${collected.toFixed(1)} | growth ${(collected - before.rss).toFixed(1)} | files ${openFiles(pid)}`,
    );
  }
}

for (const response of held) response.destroy();
await app.close();
server.close();
server.closeAllConnections();
rmSync(work, { recursive: true, force: true });
