// The road page -> HTTP bridge -> cookie jar -> ERP API server -> back, in the
// real client (test flavour) against a loopback HTTPS API at the flavour's
// pre-production base, https://localhost:47802. The page's own API client is
// reached through the test flavour's hooks (window.__ivzTest).
//   node api_e2e.mjs <dod-ivoreze> <WebKitWebDriver> <test-pki dir>
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { createHash } from "node:crypto";
import { existsSync, mkdtempSync, readFileSync, rmSync, statSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { after, afterEach, before, test } from "node:test";
import { bigJsonBody, startApiServer } from "../../page/e2e/support/api-server.mjs";
import { ClientSession, waitFor } from "./support/webdriver.mjs";

const client = resolve(process.argv[2] ?? "build-test/dod-ivoreze");
const driverBinary = process.argv[3] ?? "/usr/bin/WebKitWebDriver";
const pkiDir = resolve(process.argv[4] ?? "build-test/test-pki");
const work = mkdtempSync(join(tmpdir(), "ivz-api-e2e-"));
const pageDir = resolve(import.meta.dirname, "../../page");
const API_PORT = 47802;

let server;
let app;
let loginCount = 0;
let flakyCount = 0;

const READ_RUNS = 5;
const median = (values) => [...values].sort((a, b) => a - b)[values.length >> 1];

// Prints the real client's 5 MiB read beside Chromium's own fetch of the same
// body from the same loopback API server over HTTPS, as the page's browser
// suite measures it (run here, so both reads see the same machine).
function reportRead(phases) {
  const client = {
    total: median(phases.map((p) => p.head + p.body + p.parse)),
    head: median(phases.map((p) => p.head)),
    body: median(phases.map((p) => p.body)),
    parse: median(phases.map((p) => p.parse)),
  };
  const line = (who, r) =>
    `# ${who}: ${r.total.toFixed(1)} ms (head ${r.head.toFixed(1)}, body ${r.body.toFixed(1)}, ` +
    `JSON.parse ${r.parse.toFixed(1)})`;
  console.log(`# a 5 MiB JSON body from api.get to parsed data, median of ${READ_RUNS} runs after a warm-up`);
  console.log(line("the real client through the bridge", client));
  const record = join(work, "chromium-read.json");
  const reference = spawnSync("npx", ["vitest", "run", "--config", "vitest.e2e.config.ts", "e2e/api-read.e2e.ts"], {
    cwd: pageDir,
    env: { ...process.env, IVZ_TEST_PKI_DIR: pkiDir, IVZ_READ_RECORD: record },
    encoding: "utf8",
    timeout: 120000,
  });
  if (reference.status !== 0 || !existsSync(record)) {
    // The reference is a figure beside the test, not part of it.
    console.log(`# Chromium's reference read did not run: ${String(reference.stderr).slice(-400)}`);
    return;
  }
  const chromium = JSON.parse(readFileSync(record, "utf8"));
  console.log(line(`Chromium's own fetch (${chromium.scheme})`, chromium));
  console.log(`# ratio client / Chromium: ${(client.total / chromium.total).toFixed(2)}`);
}

// Bodies of several MiB, which reach the page as pushed pieces of about
// 1 MiB: one of pseudo-random bytes, compared by its SHA-256; one the page may
// stop reading, written only as fast as the client takes it; one that breaks
// off mid-body.
const RANDOM_SIZE = 12 * 1024 * 1024;
const random = Buffer.alloc(RANDOM_SIZE);
for (let i = 0, x = 2463534242; i < RANDOM_SIZE; i++) {
  x ^= x << 13;
  x ^= x >>> 17;
  x ^= x << 5;
  random[i] = x & 0xff;
}
const randomSha256 = createHash("sha256").update(random).digest("hex");
const ENDLESS_SIZE = 64 * 1024 * 1024;
const BROKEN_SIZE = 8 * 1024 * 1024;
const endless = { written: 0, waiting: false, closed: false, finished: false };

// Writes `size` bytes in 256 KiB slices, each when the socket has room.
function writeSlowly(response, size, state = {}) {
  const slice = Buffer.alloc(256 * 1024, 0x65);
  state.written = 0;
  const more = () => {
    state.waiting = false;
    while (state.written < size) {
      state.written += slice.length;
      if (!response.write(slice)) {
        state.waiting = true;
        return response.once("drain", more);
      }
    }
    state.finished = true;
    response.end();
  };
  response.once("close", () => (state.closed = true));
  more();
}

const json = (response, status, value, headers = {}) =>
  response.writeHead(status, { "Content-Type": "application/json", ...headers }).end(JSON.stringify(value));

before(async () => {
  server = await startApiServer({
    tls: { key: readFileSync(join(pkiDir, "server.key")), cert: readFileSync(join(pkiDir, "server.pem")) },
    port: API_PORT,
    routes: {
      "/employees": (_, response) => json(response, 200, [{ id: 1, name: "Ada" }]),
      "/echo": (_, response) => json(response, 201, { ok: true }),
      "/receipt": (_, response, body) =>
        json(response, 200, { length: body.length, sha256: createHash("sha256").update(body).digest("hex") }),
      "/flaky": (_, response) => {
        flakyCount += 1;
        if (flakyCount === 1) response.writeHead(503, { "Retry-After": "1" }).end();
        else response.writeHead(200, { "Content-Type": "text/plain" }).end("ok");
      },
      "/login": (_, response) => {
        loginCount += 1;
        response
          .writeHead(200, {
            "Set-Cookie": [
              "sid=persistent-1; Path=/; Secure; HttpOnly; Max-Age=86400",
              "tab=session-1; Path=/; Secure",
            ],
          })
          .end();
      },
      "/whoami": (_, response) => response.writeHead(200).end("me"),
      "/random": (_, response) =>
        response.writeHead(200, { "Content-Type": "application/octet-stream" }).end(random),
      "/endless": (_, response) => {
        response.writeHead(200, { "Content-Type": "application/octet-stream", "Content-Length": ENDLESS_SIZE });
        Object.assign(endless, { written: 0, waiting: false, closed: false, finished: false });
        writeSlowly(response, ENDLESS_SIZE, endless);
      },
      "/broken": (_, response) => {
        response.writeHead(200, { "Content-Type": "application/octet-stream", "Content-Length": BROKEN_SIZE });
        response.write(random.subarray(0, 2 * 1024 * 1024), () => response.socket.destroy());
      },
    },
  });
});

afterEach(async () => {
  await app?.close();
  app = undefined;
});

after(async () => {
  await server?.close();
  rmSync(work, { recursive: true, force: true });
});

// Runs `body` in the page with `api` in scope; resolves with {value} or
// {error, name, status}.
function inPage(body, args = []) {
  return app.executeAsync(
    `const { api } = window.__ivzTest;
    Promise.resolve().then(async () => { ${body} }).then(
      (value) => done({ value }),
      (error) => done({ error: String(error), name: error && error.name, status: error && error.response && error.response.status }));`,
    args,
  );
}

const recorded = (path) => server.requests.filter((r) => r.url === path);

test("a JSON GET validated by a schema, with the bridge's own headers", async () => {
  app = await ClientSession.start({ client, driverBinary, workDir: work });
  const answer = await inPage(`
    const schema = { "~standard": { version: 1, vendor: "e2e",
      validate: (v) => Array.isArray(v) ? { value: v } : { issues: [{ message: "not a list" }] } } };
    return await api.get("employees").json(schema);`);
  assert.deepEqual(answer, { value: [{ id: 1, name: "Ada" }] });
  const [request] = recorded("/employees");
  assert.equal(request.method, "GET");
  assert.equal(request.headers.accept, "application/json");
  assert.equal(request.headers.origin, "app://localhost");
  assert.ok(request.headers["user-agent"], "a user agent of the bridge");
  assert.deepEqual(
    Object.keys(request.headers).filter((name) => name.startsWith("sec-")),
    [],
    "no sec- header reaches the server",
  );
});

test("a POST with a JSON body arrives byte for byte; a 503 is retried; a 5 MiB body is streamed", async () => {
  app = await ClientSession.start({ client, driverBinary, workDir: work });
  const posted = await inPage(`return await api.post("echo", { json: { name: "Zoé", n: [1, 2] } }).json();`);
  assert.deepEqual(posted, { value: { ok: true } });
  const [echo] = recorded("/echo");
  assert.deepEqual(echo.body, Buffer.from('{"name":"Zoé","n":[1,2]}'));
  assert.match(echo.headers["content-type"], /^application\/json/);
  assert.equal(Number(echo.headers["content-length"]), echo.body.length);

  const flaky = await inPage(`return await api.get("flaky").text();`);
  assert.deepEqual(flaky, { value: "ok" });
  assert.equal(recorded("/flaky").length, 2, "one retry after the 503");

  // Read as Chromium's reference read does: the head, the text, JSON.parse;
  // one warm-up, then the median of the runs.
  const big = await inPage(`
    const phases = [];
    let records = 0;
    for (let run = 0; run <= ${READ_RUNS}; run++) {
      const start = performance.now();
      const response = await api.get("big.json");
      const headAt = performance.now();
      const text = await response.text();
      const bodyAt = performance.now();
      records = JSON.parse(text).length;
      const parsedAt = performance.now();
      if (run > 0) phases.push({ head: headAt - start, body: bodyAt - headAt, parse: parsedAt - bodyAt });
    }
    return { records, phases };`);
  assert.equal(big.value.records, server.bigRecords);
  assert.equal(recorded("/big.json").length, READ_RUNS + 1);
  assert.equal(bigJsonBody().length, 5 * 1024 * 1024);
  reportRead(big.value.phases);
});

test("cookies set by the server are sent back, and the persistent one survives a restart", async () => {
  app = await ClientSession.start({ client, driverBinary, workDir: work });
  const dataHome = app.dataHome;
  const cookieFile = join(app.dataDirectory, ".cookies");
  assert.deepEqual(await inPage(`await api.post("login"); return await api.get("whoami").text();`), {
    value: "me",
  });
  assert.equal(loginCount, 1);
  const before = recorded("/whoami").at(-1);
  assert.equal(before.headers.cookie, "sid=persistent-1; tab=session-1");

  await app.close();
  assert.equal(app.exitStatus(), "0");
  const saved = readFileSync(cookieFile, "utf8");
  assert.match(saved, /sid/);
  assert.doesNotMatch(saved, /tab/, "a session cookie is not written");
  assert.equal(statSync(cookieFile).mode & 0o777, 0o600);

  app = await ClientSession.start({ client, driverBinary, workDir: work, dataHome });
  assert.deepEqual(await inPage(`return await api.get("whoami").text();`), { value: "me" });
  assert.equal(recorded("/whoami").at(-1).headers.cookie, "sid=persistent-1");
});

test("an address outside the scope is refused by the host, once, with nothing sent", async () => {
  app = await ClientSession.start({ client, driverBinary, workDir: work });
  const count = server.requests.length;
  for (const url of ["http://localhost:47802/x", "https://127.0.0.1:47802/x", "https://localhost:47801/x"]) {
    const answer = await inPage(`return await api.get(arguments[0]).text();`, [url]);
    assert.equal(answer.error, `url not allowed on the configured scope: ${url}`);
  }
  assert.equal(server.requests.length, count, "the server saw nothing");
});

// Reads of multi-MiB bodies through the API client, each with what it must give.
const LARGE_BODY_CASES = [
  {
    way: "a 12 MiB body arrives byte for byte",
    read: `const bytes = await (await api.get("random")).arrayBuffer();
      const digest = new Uint8Array(await crypto.subtle.digest("SHA-256", bytes));
      return { length: bytes.byteLength, sha256: [...digest].map((b) => b.toString(16).padStart(2, "0")).join("") };`,
    expect: { value: { length: RANDOM_SIZE, sha256: randomSha256 } },
  },
  {
    way: "a server that breaks off mid-body fails the read with the client's message",
    read: `return (await (await api.get("broken", { retry: 0 })).arrayBuffer()).byteLength;`,
    // WebKit's body read turns the stream's failure into a TypeError with its text.
    expect: {
      error: "TypeError: request or response body error for url (https://localhost:47802/broken)",
      name: "TypeError",
      status: null,
    },
  },
];

test("large bodies through the API client: whole and exact, or failed with the client's message", async () => {
  app = await ClientSession.start({ client, driverBinary, workDir: work });
  for (const { way, read, expect } of LARGE_BODY_CASES) {
    assert.deepEqual(await inPage(read), expect, way);
  }
});

// The page's calls with bytes go through the web process's module where it
// is loaded and speaks the host's protocol; a module that finds another (the
// test flavour can hand it one, as a package update under a running client
// would) offers nothing, and the ipc: road carries the same bytes. Which road a call took shows in the ipc: requests
// the page's fetch saw.
test("bytes go through the web process's module, or through ipc: where it speaks another protocol, whole either way", async () => {
  const roads = [
    { name: "the module's road", env: {}, ipcFetches: 1, ipcBodyReads: false },
    { name: "the ipc: road", env: { IVZ_TEST_WEB_PROCESS_PROTOCOL: "another" }, ipcFetches: 2, ipcBodyReads: true },
  ];
  for (const road of roads) {
    app = await ClientSession.start({ client, driverBinary, workDir: work, env: road.env });
    const seen = await inPage(`
      const hex = async (bytes) =>
        [...new Uint8Array(await crypto.subtle.digest("SHA-256", bytes))].map((b) => b.toString(16).padStart(2, "0")).join("");
      const calls = [];
      const pageFetch = window.fetch;
      window.fetch = (input, init) => {
        if (String(input).startsWith("ipc:")) calls.push(decodeURIComponent(String(input).slice("ipc://localhost/".length)));
        return pageFetch(input, init);
      };
      try {
        const sent = new Uint8Array(3 * 1024 * 1024 + 7);
        for (let i = 0; i < sent.length; i += 65536) crypto.getRandomValues(sent.subarray(i, i + 65536));
        const receipt = await api.post("receipt", { body: sent }).json();
        const got = await (await api.get("random")).arrayBuffer();
        return {
          upload: receipt.length === sent.length && receipt.sha256 === (await hex(sent)),
          download: await hex(got),
          fetches: calls.filter((call) => call === "plugin:http|fetch").length,
          bodyReads: calls.includes("plugin:http|fetch_read_body"),
          moduleVisible: "__ivzSharedBytes" in window,
        };
      } finally {
        window.fetch = pageFetch;
      }`);
    assert.deepEqual(
      seen.value,
      { upload: true, download: randomSha256, fetches: road.ipcFetches, bodyReads: road.ipcBodyReads, moduleVisible: false },
      `${road.name}: ${JSON.stringify(seen)}`,
    );
    await app.close();
    app = undefined;
  }
});

test("a large body the page stops reading holds its transfer; cancelled mid-body, the transfer ends", async () => {
  app = await ClientSession.start({ client, driverBinary, workDir: work });
  const first = await inPage(`
    window.__reader = (await api.get("endless")).body.getReader();
    return (await window.__reader.read()).value.byteLength;`);
  assert.ok(first.value > 0, JSON.stringify(first));
  // Nobody reads: the server can write only what the client's window and the
  // sockets hold, far less than the body, and then waits.
  let before = -1;
  const stalledAt = await waitFor(() => {
    const still = endless.waiting && endless.written === before;
    before = endless.written;
    return still && endless.written;
  }, "the server to wait, between two looks, for the unread body's client");
  assert.ok(stalledAt < ENDLESS_SIZE / 4, `the server wrote ${stalledAt} bytes to an unread body`);
  assert.equal(endless.finished, false);

  assert.deepEqual(await inPage(`await window.__reader.cancel(); return true;`), { value: true });
  await waitFor(() => endless.closed, "the cancelled body's connection to close");
  assert.equal(endless.finished, false, "the body was never written to its end");
});
