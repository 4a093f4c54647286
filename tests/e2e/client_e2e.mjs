// Drives the real client (test flavour) through WebKitWebDriver's HTTP
// protocol. Run under an X server (xvfb-run).
//   node client_e2e.mjs <dod-ivoreze> [WebKitWebDriver]
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { chmodSync, existsSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { after, before, test } from "node:test";

const client = resolve(process.argv[2] ?? "build-test/dod-ivoreze");
const driverBinary = process.argv[3] ?? "/usr/bin/WebKitWebDriver";
const work = mkdtempSync(join(tmpdir(), "ivz-e2e-"));
const dataHome = join(work, "data");
const statusFile = join(work, "status");
const dataDirectory = join(dataHome, "be.varnholt.erp.preprod");

// WebDriver starts the browser itself; this wrapper records the client's exit status.
const wrapper = join(work, "client.sh");
writeFileSync(wrapper, `#!/bin/sh\n"${client}" "$@"\necho $? > "${statusFile}"\n`);
chmodSync(wrapper, 0o755);

const freePort = () =>
  new Promise((resolvePort) => {
    const server = createServer().listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolvePort(port));
    });
  });

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
let driver;
let base;
let session;

async function webdriver(method, path, body) {
  const response = await fetch(`${base}${path}`, {
    method,
    headers: { "Content-Type": "application/json" },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const payload = await response.json();
  if (!response.ok) throw new Error(`${method} ${path}: ${JSON.stringify(payload.value)}`);
  return payload.value;
}

// Runs window.__ivz.invoke in the page and reports how it settled.
function invoke(command, args = {}) {
  return webdriver("POST", `/session/${session}/execute/async`, {
    script: `const done = arguments[arguments.length - 1];
      window.__ivz.invoke(arguments[0], arguments[1]).then(
        (value) => done({ value }),
        (error) => done({ error: String(error) }));`,
    args: [command, args],
  });
}

async function waitFor(check, what, ms = 15000) {
  const deadline = Date.now() + ms;
  while (Date.now() < deadline) {
    if (check()) return;
    await sleep(100);
  }
  throw new Error(`timed out waiting for ${what}`);
}

before(async () => {
  const port = await freePort();
  base = `http://127.0.0.1:${port}`;
  driver = spawn(driverBinary, [`--port=${port}`, "--host=127.0.0.1"], {
    env: { ...process.env, XDG_DATA_HOME: dataHome },
    stdio: ["ignore", "inherit", "inherit"],
  });
  for (let i = 0; ; i++) {
    try {
      await webdriver("GET", "/status");
      break;
    } catch (error) {
      if (i > 100) throw error;
      await sleep(100);
    }
  }
  const created = await webdriver("POST", "/session", {
    capabilities: {
      alwaysMatch: { "webkitgtk:browserOptions": { binary: wrapper, args: [] } },
    },
  });
  session = created.sessionId;
  // The page may still be loading when the session starts.
  for (let i = 0; i < 100; i++) {
    const ready = await webdriver("POST", `/session/${session}/execute/sync`, {
      script: "return document.readyState === 'complete' && typeof window.__ivz === 'object'",
      args: [],
    });
    if (ready) break;
    await sleep(100);
  }
});

after(async () => {
  driver?.kill("SIGTERM");
  rmSync(work, { recursive: true, force: true });
});

test("opens exactly one window, main, on the origin's root", async () => {
  const handles = await webdriver("GET", `/session/${session}/window/handles`);
  assert.equal(handles.length, 1);
  assert.equal(await webdriver("GET", `/session/${session}/url`), "app://localhost/");
  assert.deepEqual(await invoke("plugin:window|get_all_windows"), { value: ["main"] });
});

test("shows the configured title", async () => {
  assert.deepEqual(await invoke("plugin:window|title"), { value: "ERP Varnholt — Préprod" });
});

test("answers plugin:app|version through the bridge", async () => {
  assert.deepEqual(await invoke("plugin:app|version"), { value: "1.0.3" });
});

test("refuses what the grant table does not allow", async () => {
  assert.deepEqual(await invoke("plugin:window|set_title", { value: "changed" }), {
    error: "Command plugin:window|set_title not allowed by ACL",
  });
  assert.deepEqual(await invoke("plugin:window|title"), { value: "ERP Varnholt — Préprod" });
  assert.deepEqual(await invoke("plugin:nobody|anything"), {
    error: "Command plugin:nobody|anything not allowed by ACL",
  });
});

test("refuses a call that does not carry the process key", async () => {
  const answer = await webdriver("POST", `/session/${session}/execute/async`, {
    script: `const done = arguments[arguments.length - 1];
      fetch("ipc://localhost/plugin%3Aapp%7Cversion", { method: "POST", body: "{}" })
        .then(async (r) => done({ status: r.status, text: await r.text() }),
              (e) => done({ error: String(e) }));`,
    args: [],
  });
  assert.deepEqual(answer, {
    status: 400,
    text: "Command plugin:app|version refused: missing or invalid bridge key",
  });
});

test("closing the window exits with status 0 and leaves the profile", async () => {
  await webdriver("DELETE", `/session/${session}/window`).catch(() => {});
  await waitFor(() => existsSync(statusFile), "the client to exit");
  assert.equal(readFileSync(statusFile, "utf8").trim(), "0");
  assert.ok(existsSync(dataDirectory), "the data directory exists");
  assert.ok(readdirSync(dataDirectory).length > 0, "the profile is in the data directory");
});
