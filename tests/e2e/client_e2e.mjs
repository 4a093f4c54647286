// Drives the real client (test flavour) through WebKitWebDriver's HTTP
// protocol. Run under an X server (xvfb-run).
//   node client_e2e.mjs <dod-ivoreze> [WebKitWebDriver]
import assert from "node:assert/strict";
import { existsSync, mkdtempSync, readdirSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { createServer } from "node:http";
import { after, before, test } from "node:test";
import { buildValues } from "./support/build_values.mjs";
import { ClientSession, waitFor } from "./support/webdriver.mjs";

const client = resolve(process.argv[2] ?? "build-test/dod-ivoreze");
const { version } = buildValues(client);
const driverBinary = process.argv[3] ?? "/usr/bin/WebKitWebDriver";
const work = mkdtempSync(join(tmpdir(), "ivz-e2e-"));
let app;

before(async () => {
  app = await ClientSession.start({ client, driverBinary, workDir: work });
});

after(async () => {
  await app?.close();
  rmSync(work, { recursive: true, force: true });
});

test("opens exactly one window, main, on the origin's root", async () => {
  const handles = await app.webdriver("GET", `/session/${app.id}/window/handles`);
  assert.equal(handles.length, 1);
  assert.equal(await app.webdriver("GET", `/session/${app.id}/url`), "app://localhost/");
  assert.deepEqual(await app.invoke("plugin:window|get_all_windows"), { value: ["main"] });
});

test("shows the configured title", async () => {
  assert.deepEqual(await app.invoke("plugin:window|title"), { value: "ERP Varnholt — Préprod" });
});

test("answers plugin:app|version through the bridge", async () => {
  assert.deepEqual(await app.invoke("plugin:app|version"), { value: version });
});

// The width and height a PNG's header gives.
function pngSize(png) {
  assert.equal(png.subarray(0, 8).toString("hex"), "89504e470d0a1a0a", "a PNG signature");
  assert.equal(png.subarray(12, 16).toString("latin1"), "IHDR");
  return [png.readUInt32BE(16), png.readUInt32BE(20)];
}

test("a screenshot of the idle page answers with the window's pixels", async () => {
  await app.waitForPaint();
  const viewport = await app.execute(
    "return [innerWidth, innerHeight].map((side) => Math.round(side * devicePixelRatio))",
  );
  // Nothing on the page changes between or during these shots: the second
  // one is taken of a page that has long stopped drawing.
  for (const shot of ["first", "second"]) {
    const png = Buffer.from(await app.webdriver("GET", `/session/${app.id}/screenshot`), "base64");
    assert.deepEqual(pngSize(png), viewport, `the ${shot} shot covers the viewport`);
  }
});

test("refuses what the grant table does not allow", async () => {
  assert.deepEqual(await app.invoke("plugin:window|set_title", { value: "changed" }), {
    error: "Command plugin:window|set_title not allowed by ACL",
  });
  assert.deepEqual(await app.invoke("plugin:window|title"), { value: "ERP Varnholt — Préprod" });
  assert.deepEqual(await app.invoke("plugin:nobody|anything"), {
    error: "Command plugin:nobody|anything not allowed by ACL",
  });
});

test("refuses a call that does not carry the process key", async () => {
  const answer = await app.executeAsync(
    `fetch("ipc://localhost/plugin%3Aapp%7Cversion", { method: "POST", body: "{}" })
      .then(async (r) => done({ status: r.status, text: await r.text() }),
            (e) => done({ error: String(e) }));`,
  );
  assert.deepEqual(answer, {
    status: 400,
    text: "Command plugin:app|version refused: missing or invalid bridge key",
  });
});

test("a navigation to another site is refused and the page stays", async () => {
  const hits = [];
  const server = createServer((request, response) => {
    hits.push(request.url);
    response.end("<title>elsewhere</title>");
  });
  await new Promise((done) => server.listen(0, "127.0.0.1", done));
  const foreign = `http://127.0.0.1:${server.address().port}/`;
  try {
    // A window that script may not open is stopped before any request;
    // one that it may open is refused like a navigation, and says so.
    const opened = await app.execute(`return window.open(arguments[0]) !== null;`, [foreign]);
    await app.execute(`window.location.href = arguments[0]; return null;`, [foreign]);
    const refusals = () => app.log().split(`navigation refused: `).length - 1;
    await waitFor(() => refusals() >= (opened ? 2 : 1), "the client to refuse the navigations");
    assert.deepEqual(hits, []);
    assert.equal(await app.webdriver("GET", `/session/${app.id}/url`), "app://localhost/");
    assert.deepEqual(await app.invoke("plugin:app|version"), { value: version });
  } finally {
    server.close();
  }
});

test("arguments nested a million deep are refused by the argument reader, and the host lives on", async () => {
  // Page script gone wrong can hand any text to the transport.
  const answer = await app.executeAsync(
    `const depth = 1000000;
    const original = JSON.stringify;
    JSON.stringify = () => '{"headers":' + "[".repeat(depth) + "]".repeat(depth) + "}";
    const call = window.__ivz.invoke("plugin:updater|check", {});
    JSON.stringify = original;
    call.then((value) => done({ value }), (error) => done({ error: String(error) }));`,
  );
  assert.deepEqual(answer, {
    error: "invalid args for command `check`: the document nests deeper than 256 levels",
  });
  assert.deepEqual(await app.invoke("plugin:app|version"), { value: version });
});

test("a large argument is read and parsed off the main thread: a later call is answered first", async () => {
  // 16 MB of text takes the host a while to read and parse; were
  // that done on the main thread, the second call could not even arrive.
  const order = await app.executeAsync(
    `const order = [];
    const big = window.__ivz
      .invoke("plugin:updater|check", { headers: "a".repeat(16 * 1024 * 1024) })
      .catch((error) => order.push("big: " + String(error).slice(0, 80)));
    const small = window.__ivz.invoke("plugin:app|version").then((v) => order.push("version " + v));
    Promise.all([big, small]).then(() => done(order));`,
  );
  assert.deepEqual(order, [
    `version ${version}`,
    "big: invalid args `headers` for command `check`: expected an array, found string",
  ]);
});

test("closing the window exits with status 0 and leaves the profile", async () => {
  await app.webdriver("DELETE", `/session/${app.id}/window`).catch(() => {});
  assert.equal(await app.waitForExit(), "0");
  assert.ok(existsSync(app.dataDirectory), "the data directory exists");
  assert.ok(readdirSync(app.dataDirectory).length > 0, "the profile is in the data directory");
});
