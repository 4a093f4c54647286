// The client started as a person would start it, with a data directory that
// cannot be made: the fatal report on standard error, and the reason in a
// native error dialog, then the process ends. Run under an X server.
//   node startup_e2e.mjs <dod-ivoreze> <screens dir>
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { after, test } from "node:test";
import { waitFor } from "./support/webdriver.mjs";
import { xdotool } from "./support/x11.mjs";

const client = resolve(process.argv[2] ?? "build-test/dod-ivoreze");
const screensDir = resolve(process.argv[3] ?? "build-test/screens");
const work = mkdtempSync(join(tmpdir(), "ivz-startup-"));

after(() => rmSync(work, { recursive: true, force: true }));

// The ids of the X windows whose name is `title`.
const windowsNamed = (title) => xdotool("search", "--name", `^${title}$`);

test("an unusable data directory: the reason in a dialog and on standard error, then the end", async () => {
  const dataHome = join(work, "data");
  mkdirSync(dataHome);
  // A file stands where the data directory must go.
  writeFileSync(join(dataHome, "be.varnholt.erp.preprod"), "in the way");
  const child = spawn(client, [], {
    env: { ...process.env, XDG_DATA_HOME: dataHome },
    stdio: ["ignore", "ignore", "pipe"],
  });
  let stderr = "";
  child.stderr.on("data", (chunk) => (stderr += chunk));
  const ended = new Promise((done) => child.on("exit", (code, signal) => done({ code, signal })));

  const [dialog] = await waitFor(
    () => {
      const found = windowsNamed("ERP Varnholt — Préprod");
      return found.length ? found : null;
    },
    "the error dialog",
  );
  mkdirSync(screensDir, { recursive: true });
  execFileSync("import", ["-window", "root", join(screensDir, "start-failure.png")]);
  assert.equal(stderr, "", "nothing is reported before the dialog is closed");

  execFileSync("xdotool", ["windowfocus", "--sync", dialog, "key", "Escape"]);
  const { code, signal } = await ended;
  assert.equal(code, null);
  assert.equal(signal, "SIGABRT");
  assert.match(
    stderr,
    /^fatal: \[thread main\] .+: .*cannot create the directory .*be\.varnholt\.erp\.preprod: Not a directory \(os error 20\)\n$/,
  );
});
