// Starts the real client (test flavour) under its own WebKitWebDriver and
// drives it through the WebDriver HTTP protocol. Every client gets a fresh
// data directory and a wrapper script that records its exit status.
import { spawn } from "node:child_process";
import {
  chmodSync,
  existsSync,
  mkdirSync,
  mkdtempSync,
  readFileSync,
  writeFileSync,
} from "node:fs";
import { createServer } from "node:net";
import { join } from "node:path";

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Polls `check` (sync or async) until it returns a truthy value, which it
// returns; fails with `what` once `timeoutMs` has passed.
export async function waitFor(check, what, { timeoutMs = 60000, intervalMs = 100 } = {}) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > deadline)
      throw new Error(`timed out after ${timeoutMs} ms waiting for ${what}`);
    await sleep(intervalMs);
  }
}

export function freePort() {
  return new Promise((resolvePort, reject) => {
    const server = createServer().listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolvePort(port));
    });
    server.once("error", reject);
  });
}

const ELEMENT_KEY = "element-6066-11e4-a52e-4f735466cecf";

// A page script runs under this limit instead of WebDriver's 30 s, which a
// long batch reaches on a machine whose cores are busy with other suites.
const SCRIPT_LIMIT_MS = 5 * 60 * 1000;

export class ClientSession {
  // Starts WebKitWebDriver, which starts the client through the wrapper, and
  // waits until the page has loaded with the host transport injected.
  // `dataHome` reuses the data of an earlier client (a restart); `env`
  // holds more environment variables for the client. With `awaitPage`
  // false it returns as soon as the session has the client's window.
  // `openFileLimit` caps the client's open files (soft and hard), as a
  // stingy system would.
  static async start({ client, driverBinary, workDir, dataHome, env = {}, awaitPage = true, openFileLimit }) {
    const dir = mkdtempSync(join(workDir, "client-"));
    const session = new ClientSession(dir, dataHome);
    const exports = Object.entries({ XDG_DATA_HOME: session.dataHome, ...env })
      .map(([name, value]) => `${name}="${value}"\nexport ${name}\n`)
      .join("");
    // The client's standard error goes on to the suite's output and into
    // `logFile`, so a test can wait for what the client reports. Its status
    // is recorded as soon as it exits: a client it started (a restart) may
    // keep the log open for longer.
    const status = session.statusFile;
    const limit = openFileLimit === undefined ? "" : `ulimit -n ${openFileLimit}\n`;
    writeFileSync(
      session.wrapper,
      `#!/bin/sh\n${exports}${limit}` +
        `{ { "${client}" "$@" 2>&1 1>&3 3>&-; echo $? > "${status}.part"; mv "${status}.part" "${status}"; } |` +
        ` tee "${session.logFile}" >&2; } 3>&1\n`,
    );
    chmodSync(session.wrapper, 0o755);
    mkdirSync(session.dataHome, { recursive: true });
    await session.#startDriver(driverBinary);
    session.startedAt = performance.now();
    const created = await session.webdriver("POST", "/session", {
      capabilities: {
        alwaysMatch: {
          "webkitgtk:browserOptions": { binary: session.wrapper, args: [] },
          timeouts: { script: SCRIPT_LIMIT_MS },
        },
      },
    });
    session.id = created.sessionId;
    session.sessionReadyAt = performance.now();
    if (!awaitPage) return session;
    await waitFor(
      () =>
        session.execute(
          "return document.readyState === 'complete' && typeof window.__ivz === 'object'",
        ),
      "the page to load",
      { intervalMs: 20 },
    );
    return session;
  }

  constructor(dir, dataHome) {
    this.dir = dir;
    this.dataHome = dataHome ?? join(dir, "data");
    this.dataDirectory = join(this.dataHome, "be.varnholt.erp.preprod");
    this.statusFile = join(dir, "status");
    this.logFile = join(dir, "client.log");
    this.wrapper = join(dir, "client.sh");
  }

  async #startDriver(driverBinary) {
    const port = await freePort();
    this.base = `http://127.0.0.1:${port}`;
    this.driver = spawn(driverBinary, [`--port=${port}`, "--host=127.0.0.1"], {
      env: { ...process.env, XDG_DATA_HOME: this.dataHome },
      stdio: ["ignore", "inherit", "inherit"],
    });
    this.driverExited = new Promise((resolve) => this.driver.once("exit", resolve));
    await waitFor(
      () =>
        this.webdriver("GET", "/status").then(
          () => true,
          () => false,
        ),
      "WebKitWebDriver to listen",
    );
  }

  async webdriver(method, path, body) {
    const response = await fetch(`${this.base}${path}`, {
      method,
      headers: { "Content-Type": "application/json" },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const payload = await response.json();
    if (!response.ok) throw new Error(`${method} ${path}: ${JSON.stringify(payload.value)}`);
    return payload.value;
  }

  execute(script, args = []) {
    return this.webdriver("POST", `/session/${this.id}/execute/sync`, { script, args });
  }

  // `script` ends by calling `done(value)`.
  executeAsync(script, args = []) {
    return this.webdriver("POST", `/session/${this.id}/execute/async`, {
      script: `const done = arguments[arguments.length - 1];\n${script}`,
      args,
    });
  }

  // Runs window.__ivz.invoke in the page and reports how it settled.
  invoke(command, args = {}) {
    return this.executeAsync(
      `window.__ivz.invoke(arguments[0], arguments[1]).then(
        (value) => done({ value }),
        (error) => done({ error: String(error) }));`,
      [command, args],
    );
  }

  // The texts of the page's level-1 headings, in document order.
  headings() {
    return this.execute("return [...document.querySelectorAll('h1')].map((h) => h.textContent)");
  }

  bodyText() {
    return this.execute("return document.body.innerText");
  }

  // Clicks the button labelled `label` with WebDriver's own pointer input.
  async clickButton(label) {
    const found = await this.webdriver("POST", `/session/${this.id}/element`, {
      using: "xpath",
      value: `//button[normalize-space(.)=${JSON.stringify(label)}]`,
    });
    await this.webdriver("POST", `/session/${this.id}/element/${found[ELEMENT_KEY]}/click`, {});
  }

  // Waits until the page has painted its current content: a first
  // contentful paint, then two animation frames after the caller's change.
  async waitForPaint() {
    await waitFor(
      () =>
        this.executeAsync(
          `requestAnimationFrame(() => requestAnimationFrame(() =>
            done(performance.getEntriesByType("paint").some((e) => e.name === "first-contentful-paint"))));`,
        ),
      "the page to paint",
    );
  }

  // The window's pixels as PNG, once the page has painted its content.
  async screenshot(file) {
    await this.waitForPaint();
    const png = await this.webdriver("GET", `/session/${this.id}/screenshot`);
    writeFileSync(file, Buffer.from(png, "base64"));
  }

  // What the client has written to its standard error so far.
  log() {
    return existsSync(this.logFile) ? readFileSync(this.logFile, "utf8") : "";
  }

  // The client's exit status as text, or null while it runs.
  exitStatus() {
    return existsSync(this.statusFile) ? readFileSync(this.statusFile, "utf8").trim() : null;
  }

  // A client that does not exit fails with the end of what it wrote.
  waitForExit(timeoutMs = 20000) {
    return waitFor(() => this.exitStatus(), "the client to exit", { timeoutMs }).catch((error) => {
      const tail = this.log().split("\n").slice(-20).join("\n");
      throw new Error(`${error.message}; the client's last lines:\n${tail}`);
    });
  }

  // Closes the window if the client still runs, waits for it to exit, then
  // stops the driver.
  async close() {
    if (this.id && this.exitStatus() === null) {
      await this.webdriver("DELETE", `/session/${this.id}/window`).catch(() => {});
      await this.waitForExit().catch(() => {});
    }
    if (this.id) await this.webdriver("DELETE", `/session/${this.id}`).catch(() => {});
    this.driver?.kill("SIGTERM");
    await this.driverExited;
  }
}
