// Drives the real client (test flavour) through WebKitWebDriver's HTTP
// protocol. Run under an X server (xvfb-run).
//   node client_e2e.mjs <dod-ivoreze> [WebKitWebDriver]
import assert from "node:assert/strict";
import { existsSync, mkdtempSync, readdirSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { after, before, test } from "node:test";
import { ClientSession } from "./support/webdriver.mjs";

const client = resolve(process.argv[2] ?? "build-test/dod-ivoreze");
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
  assert.deepEqual(await app.invoke("plugin:app|version"), { value: "1.0.3" });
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

test("closing the window exits with status 0 and leaves the profile", async () => {
  await app.webdriver("DELETE", `/session/${app.id}/window`).catch(() => {});
  assert.equal(await app.waitForExit(), "0");
  assert.ok(existsSync(app.dataDirectory), "the data directory exists");
  assert.ok(readdirSync(app.dataDirectory).length > 0, "the profile is in the data directory");
});
