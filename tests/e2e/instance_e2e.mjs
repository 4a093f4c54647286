// One client per user and data directory, with the real client (test
// flavour) under Xvfb and a window manager (openbox), so that minimising and
// presenting a window are real: a second start with the same data directory
// has the first present its window and exits 0; another data directory runs
// side by side; after kill -9 of the holder a new start runs.
//   node instance_e2e.mjs <dod-ivoreze> [WebKitWebDriver]
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { after, before, test } from "node:test";
import { buildValues } from "./support/build_values.mjs";
import { processesWithDataHome } from "./support/processes.mjs";
import { ClientSession, waitFor } from "./support/webdriver.mjs";
import { xdotool } from "./support/x11.mjs";

const client = resolve(process.argv[2] ?? "build-test/dod-ivoreze");
const { version } = buildValues(client);
const driverBinary = process.argv[3] ?? "/usr/bin/WebKitWebDriver";
const work = mkdtempSync(join(tmpdir(), "ivz-instance-e2e-"));
const windowClass = "be.varnholt.erp.preprod";
let windowManager;
const sessions = [];

async function startSession(options = {}) {
  const session = await ClientSession.start({
    client,
    driverBinary,
    workDir: work,
    ...options,
  });
  sessions.push(session);
  return session;
}

// The client processes running with `dataHome` (other clients may run on
// the machine).
const clientPids = (dataHome) => processesWithDataHome(client, dataHome);

const visibleWindowsOf = (pid) =>
  xdotool(
    "search",
    "--onlyvisible",
    "--pid",
    String(pid),
    "--class",
    windowClass,
  );

// Starts the client as a person does, with `dataHome`; resolves with its
// exit status.
function startAgain(dataHome) {
  const second = spawn(client, [], {
    env: { ...process.env, XDG_DATA_HOME: dataHome },
    stdio: ["ignore", "inherit", "inherit"],
  });
  return new Promise((done) =>
    second.once("exit", (code, signal) => done(code ?? signal)),
  );
}

before(async () => {
  windowManager = spawn("openbox", [], { stdio: "ignore" });
  // The window manager is up once it names itself on the root window.
  await waitFor(() => {
    try {
      return !execFileSync("xprop", ["-root", "_NET_SUPPORTING_WM_CHECK"], {
        encoding: "utf8",
      }).includes("not found");
    } catch {
      return false;
    }
  }, "openbox");
});

after(async () => {
  for (const session of sessions) await session.close().catch(() => {});
  windowManager?.kill("SIGTERM");
  rmSync(work, { recursive: true, force: true });
});

test("a second start with the same data directory presents the first window and exits 0", async () => {
  const first = await startSession();
  const [pid] = await waitFor(() => {
    const pids = clientPids(first.dataHome);
    return pids.length === 1 && visibleWindowsOf(pids[0]).length === 1 && pids;
  }, "the first client's window");
  // The top-level window (GTK's hidden leader window has the class too).
  const [window] = visibleWindowsOf(pid);
  xdotool("windowminimize", "--sync", window);
  await waitFor(
    () => visibleWindowsOf(pid).length === 0,
    "the window to be minimised",
  );

  assert.equal(await startAgain(first.dataHome), 0);
  await waitFor(
    () => visibleWindowsOf(pid).length === 1,
    "the first window to be presented",
  );
  assert.deepEqual(xdotool("getactivewindow"), [window]);
  assert.deepEqual(clientPids(first.dataHome), [pid]);
  assert.deepEqual(await first.invoke("plugin:app|version"), {
    value: version,
  });
});

test("a client with another data directory runs side by side", async () => {
  const first = await startSession();
  const other = await startSession();
  assert.notEqual(first.dataHome, other.dataHome);
  assert.deepEqual(await first.invoke("plugin:app|version"), {
    value: version,
  });
  assert.deepEqual(await other.invoke("plugin:app|version"), {
    value: version,
  });
  assert.equal(clientPids(first.dataHome).length, 1);
  assert.equal(clientPids(other.dataHome).length, 1);
});

test("after kill -9 of the first client a new start runs", async () => {
  const first = await startSession();
  const [pid] = await waitFor(() => {
    const pids = clientPids(first.dataHome);
    return pids.length === 1 && pids;
  }, "the first client");
  process.kill(pid, "SIGKILL");
  await waitFor(
    () => clientPids(first.dataHome).length === 0,
    "the first client to end",
  );
  const next = await startSession({ dataHome: first.dataHome });
  assert.deepEqual(await next.invoke("plugin:app|version"), { value: version });
  assert.equal(clientPids(first.dataHome).length, 1);
});
