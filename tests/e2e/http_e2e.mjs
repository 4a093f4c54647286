// The HTTP bridge in the real client (test flavour): page script calls the
// five plugin:http commands through window.__ivz against a loopback HTTPS API
// server at the flavour's API address (https://localhost:47802, certificate of
// the test CA), and is refused for the same host on another port.
// Run under an X server (xvfb-run).
//   node http_e2e.mjs <dod-ivoreze> <WebKitWebDriver> <test-pki dir>
import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { createServer } from "node:https";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { after, before, test } from "node:test";
import { answerWithReceipt } from "./support/upload_receipt.mjs";
import { ClientSession, waitFor } from "./support/webdriver.mjs";

const client = resolve(process.argv[2] ?? "build-test/dod-ivoreze");
const driverBinary = process.argv[3] ?? "/usr/bin/WebKitWebDriver";
const pkiDir = resolve(process.argv[4] ?? "build-test/test-pki");
const work = mkdtempSync(join(tmpdir(), "ivz-e2e-http-"));

const API_PORT = 47802;
const API = `https://localhost:${API_PORT}`;
const BIG_SIZE = 5 * 1024 * 1024;
const UPLOAD_SIZE = 12 * 1024 * 1024 + 3;

// Byte i of the large body: a pattern the page can check without a copy.
const bigByte = (i) => (i * 31 + (i >> 12)) & 0xff;
const big = Buffer.alloc(BIG_SIZE);
for (let i = 0; i < BIG_SIZE; i++) big[i] = bigByte(i);

let server;
let app;
const requests = [];
let releaseSlow = () => {};
const held = [];

function startApiServer() {
  const handler = (request, response) => {
    requests.push({ method: request.method, url: request.url, headers: request.headers });
    const path = request.url.split("?")[0];
    if (path === "/echo") {
      response.writeHead(200, { "Content-Type": "application/json", "X-Reason": "seen" });
      response.end(JSON.stringify({ method: request.method, url: request.url, headers: request.headers }));
    } else if (path === "/login") {
      response.writeHead(302, { "Set-Cookie": "session=e2e; Path=/", Location: "/echo?after=login" });
      response.end();
    } else if (path === "/big") {
      // Written in slices, as a server streaming a large answer would.
      response.writeHead(200, { "Content-Type": "application/octet-stream", "Content-Length": BIG_SIZE });
      let at = 0;
      const more = () => {
        while (at < BIG_SIZE) {
          const end = Math.min(at + 256 * 1024, BIG_SIZE);
          const ok = response.write(big.subarray(at, end));
          at = end;
          if (!ok) return response.once("drain", more);
        }
        response.end();
      };
      more();
    } else if (path === "/held") {
      // A report that starts at once and never ends: a body left unread
      // keeps its connection for as long as the host keeps the body.
      response.writeHead(200, { "Content-Type": "application/octet-stream" });
      response.write(Buffer.alloc(64 * 1024, 0x68));
      held.push(response);
    } else if (path === "/upload") {
      answerWithReceipt(request, response);
    } else if (path === "/slow") {
      releaseSlow = () => response.writeHead(200).end("late");
    } else {
      response.writeHead(404).end();
    }
  };
  const https = createServer(
    { key: readFileSync(join(pkiDir, "server.key")), cert: readFileSync(join(pkiDir, "server.pem")) },
    handler,
  );
  return new Promise((resolve, reject) => {
    https.once("error", reject);
    https.listen(API_PORT, "127.0.0.1", () => resolve(https));
  });
}

before(async () => {
  server = await startApiServer();
  app = await ClientSession.start({ client, driverBinary, workDir: work });
});

after(async () => {
  releaseSlow();
  for (const response of held) response.destroy();
  await app?.close();
  server?.closeAllConnections?.();
  await new Promise((resolve) => server?.close(resolve) ?? resolve());
  rmSync(work, { recursive: true, force: true });
});

// Page script: the whole exchange, reading the body to its end. Each read must
// arrive as raw bytes (an ArrayBuffer), never as a JSON list.
const EXCHANGE = `
  const [config] = arguments;
  const ivz = window.__ivz;
  (async () => {
    const rid = await ivz.invoke("plugin:http|fetch", { clientConfig: config });
    const response = await ivz.invoke("plugin:http|fetch_send", { rid });
    const chunks = [];
    let reads = 0;
    for (;;) {
      const reply = await ivz.invoke("plugin:http|fetch_read_body", { rid: response.rid });
      if (!(reply instanceof ArrayBuffer)) throw "a read answered " + typeof reply;
      reads += 1;
      const bytes = new Uint8Array(reply);
      if (bytes[bytes.length - 1] === 1) break;
      chunks.push(bytes.subarray(0, bytes.length - 1));
    }
    const again = await ivz.invoke("plugin:http|fetch_read_body", { rid: response.rid }).then(
      () => "read again", (error) => String(error));
    return { response, chunks, reads, again };
  })().then(
    ({ response, chunks, reads, again }) => {
      // Key order as the page sees it (the driver's own serialiser may reorder).
      const keys = Object.keys(response);
      const length = chunks.reduce((sum, p) => sum + p.length, 0);
      const body = new Uint8Array(length);
      let at = 0;
      for (const p of chunks) { body.set(p, at); at += p.length; }
      const small = length <= 65536;
      done({ response, keys, length, reads, again, body: small ? new TextDecoder().decode(body) : null,
             checksum: small ? null : window.__ivzChecksum(body) });
    },
    (error) => done({ error: String(error) }));`;

const INSTALL_CHECKSUM = `
  window.__ivzChecksum = (body) => {
    let mismatches = 0;
    for (let i = 0; i < body.length; i++)
      if (body[i] !== ((i * 31 + (i >> 12)) & 0xff)) mismatches += 1;
    return mismatches;
  };
  return true;`;

const exchange = (config) => app.executeAsync(EXCHANGE, [config]);
const get = (url, headers = []) => ({ method: "GET", url, headers });

test("a GET through the five commands: the bridge's headers, standard phrase, JSON head", async () => {
  const result = await exchange(
    get(`${API}/echo?q=1#frag`, [
      ["Accept", "application/json"],
      ["Origin", "https://evil.test"],
      ["Cookie", "page=1"],
      ["Sec-Fetch-Mode", "cors"],
    ]),
  );
  assert.equal(result.error, undefined, result.error);
  assert.equal(result.response.status, 200);
  assert.equal(result.response.statusText, "OK");
  assert.equal(result.response.url, `${API}/echo?q=1#frag`);
  assert.deepEqual(result.keys, ["status", "statusText", "headers", "url", "rid"]);
  assert.ok(result.response.headers.some(([n, v]) => n === "x-reason" && v === "seen"));
  assert.match(result.again, /^resource id \d+ is invalid$/);
  const seen = JSON.parse(result.body);
  assert.equal(seen.headers.origin, "app://localhost");
  assert.equal(seen.headers.cookie, undefined);
  assert.equal(seen.headers["sec-fetch-mode"], undefined);
  assert.equal(seen.headers.accept, "application/json");
  assert.match(seen.headers["user-agent"], /^ivoreze-http\/\d/);
});

test("a cookie set on a redirect goes out on the next hop and later requests", async () => {
  const result = await exchange(get(`${API}/login`));
  assert.equal(result.error, undefined, result.error);
  assert.equal(result.response.url, `${API}/echo?after=login`);
  assert.equal(JSON.parse(result.body).headers.cookie, "session=e2e");
});

test("a 5 MiB body read to its end arrives whole and in order", async () => {
  assert.equal(await app.execute(INSTALL_CHECKSUM), true);
  const result = await exchange(get(`${API}/big`));
  assert.equal(result.error, undefined, result.error);
  assert.equal(result.length, BIG_SIZE);
  assert.equal(result.checksum, 0, "every byte in its place");
  assert.ok(result.reads >= 2, `${result.reads} reads`);
});

test("a 12 MiB Uint8Array posted through the page's API client reaches the server byte for byte", async () => {
  const expected = Buffer.alloc(UPLOAD_SIZE);
  for (let i = 0; i < UPLOAD_SIZE; i++) expected[i] = bigByte(i);
  const seen = await app.executeAsync(
    `const [size] = arguments;
     const body = new Uint8Array(size);
     for (let i = 0; i < size; i++) body[i] = (i * 31 + (i >> 12)) & 0xff;
     window.__ivzTest.api
       .post("upload", { body, headers: { "Content-Type": "application/octet-stream" } })
       .json()
       .then(done, (error) => done({ error: String(error) }));`,
    [UPLOAD_SIZE],
  );
  assert.equal(seen.error, undefined, seen.error);
  assert.deepEqual(seen, {
    length: UPLOAD_SIZE,
    sha256: createHash("sha256").update(expected).digest("hex"),
  });
  const upload = requests.findLast((r) => r.url === "/upload");
  assert.equal(upload.headers["content-length"], String(UPLOAD_SIZE));
});

test("the same host on another port is refused and nothing is sent", async () => {
  const before = requests.length;
  const refused = await app.invoke("plugin:http|fetch", {
    clientConfig: get("https://localhost:47801/latest.json"),
  });
  assert.deepEqual(refused, {
    error: "url not allowed on the configured scope: https://localhost:47801/latest.json",
  });
  assert.equal(requests.length, before);
});

test("fetch_cancel ends a waiting fetch_send; fetch_cancel_body ends a body", async () => {
  const rid = await app.executeAsync(
    `const ivz = window.__ivz;
     ivz.invoke("plugin:http|fetch", { clientConfig: arguments[0] }).then((rid) => {
       window.__ivzSend = ivz.invoke("plugin:http|fetch_send", { rid }).then(
         (value) => ({ value }), (error) => ({ error: String(error) }));
       done(rid);
     });`,
    [get(`${API}/slow`)],
  );
  await waitFor(() => requests.some((r) => r.url === "/slow"), "the slow request to arrive");
  assert.deepEqual(await app.invoke("plugin:http|fetch_cancel", { rid }), { value: null });
  assert.deepEqual(await app.executeAsync("window.__ivzSend.then(done);"), {
    error: "Request canceled",
  });

  const cancelled = await app.executeAsync(
    `const ivz = window.__ivz;
     (async () => {
       const rid = await ivz.invoke("plugin:http|fetch", { clientConfig: arguments[0] });
       const response = await ivz.invoke("plugin:http|fetch_send", { rid });
       const first = new Uint8Array(await ivz.invoke("plugin:http|fetch_read_body", { rid: response.rid }));
       await ivz.invoke("plugin:http|fetch_cancel_body", { rid: response.rid });
       const after = await ivz.invoke("plugin:http|fetch_read_body", { rid: response.rid }).then(
         () => "read", (error) => String(error));
       return { marker: first[first.length - 1], after };
     })().then(done, (error) => done({ error: String(error) }));`,
    [get(`${API}/big`)],
  );
  assert.equal(cancelled.marker, 0);
  assert.match(cancelled.after, /^resource id \d+ is invalid$/);
});

// Page script: `count` requests of `url` whose answers are dropped unread, by
// the raw commands (no read, no cancel) or by the API client with an
// afterResponse hook. Answers how many failed, and the first failure.
const DROP = `
  const [how, count] = arguments;
  (async () => {
    const failures = [];
    const hooked = window.__ivzTest.api.extend({ hooks: { afterResponse: [() => {}] } });
    for (let i = 0; i < count; i++) {
      try {
        if (how === "raw") {
          const rid = await window.__ivz.invoke("plugin:http|fetch", {
            clientConfig: { method: "GET", url: "${API}/held", headers: [] } });
          await window.__ivz.invoke("plugin:http|fetch_send", { rid });
        } else {
          await hooked.get("held", { retry: 0 });
        }
      } catch (error) {
        failures.push(String(error));
      }
    }
    return failures;
  })().then((failures) => done({ failed: failures.length, first: failures[0] ?? null }),
            (error) => done({ failed: -1, first: String(error) }));`;

test("1,100 bodies dropped unread by either road leave a client under 1,024 open files answering", async () => {
  const stingy = await ClientSession.start({ client, driverBinary, workDir: work, openFileLimit: 1024 });
  try {
    for (const how of ["hooked", "raw"]) {
      // In batches, each well inside the driver's script limit.
      for (let sent = 0; sent < 1100; sent += 100) {
        const batch = await stingy.executeAsync(DROP, [how, 100]);
        assert.deepEqual(batch, { failed: 0, first: null }, `${how}, after ${sent}`);
      }
    }
    const version = await stingy.invoke("plugin:app|version");
    assert.ok("value" in version, JSON.stringify(version));
    const echo = await stingy.executeAsync(
      `window.__ivzTest.api.get("echo").json().then((v) => done(v.url), (e) => done(String(e)));`);
    assert.equal(echo, "/echo");
  } finally {
    await stingy.close();
  }
});
