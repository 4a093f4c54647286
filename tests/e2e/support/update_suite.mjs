// The set-up the update suites share (update_e2e.mjs, package_e2e.mjs): their
// first command-line arguments, a work directory, the loopback update server
// for the whole file, and one client at a time, started once the server
// knows its answers (the page checks at start-up).
import { mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { after, afterEach, before } from "node:test";
import { buildValues } from "./build_values.mjs";
import { startUpdateServer } from "./update_server.mjs";
import { ClientSession } from "./webdriver.mjs";

// Registers the file's hooks and returns the suite. Its programs and
// directories come from the command line, `node <suite> <dod-ivoreze>
// <WebKitWebDriver> <test-pki dir> <screens dir>`, each with the build tree's
// default; `version` and `packageArchitecture` are the build's
// (build-values.json); `server` and `app` (the running client, closed after each test)
// are set while the tests run.
export function useUpdateSuite(name, argv = process.argv) {
  const client = resolve(argv[2] ?? "build-test/dod-ivoreze");
  const driverBinary = argv[3] ?? "/usr/bin/WebKitWebDriver";
  const pkiDir = resolve(argv[4] ?? "build-test/test-pki");
  const screensDir = resolve(argv[5] ?? "build-test/screens");
  const suite = {
    client,
    ...buildValues(client),
    pkiDir,
    screensDir,
    work: mkdtempSync(join(tmpdir(), `ivz-e2e-${name}-`)),
    server: undefined,
    app: undefined,

    // The server answers `manifest` (null: 204; a string: that text) and
    // serves `release` in `chunks` writes `pauseMs` apart, holding the
    // manifest while `holdManifest` and the release after `holdReleaseAfter`
    // chunks; then `program` starts with `env` added to its environment.
    async startClient({
      program = client,
      manifest = null,
      release = null,
      chunks = 2,
      pauseMs = 50,
      holdManifest = false,
      holdReleaseAfter = null,
      env,
    } = {}) {
      const { server } = suite;
      server.requests.length = 0;
      server.holdManifest(holdManifest);
      server.holdReleaseAfter(holdReleaseAfter);
      if (typeof manifest === "string") server.answerManifestText(manifest);
      else if (manifest) server.answerManifest(manifest);
      else server.answerNoUpdate();
      server.serveRelease(release, chunks, pauseMs);
      suite.app = await ClientSession.start({ client: program, driverBinary, workDir: suite.work, env });
      return suite.app;
    },

    // The requests the server has had for `path` since the client started.
    requestsFor(path) {
      return suite.server.requests.filter((r) => r.url.split("?")[0] === path);
    },

    // Saves the client's window as `<name>.png` in the screens directory.
    async screenshot(shot) {
      const file = join(screensDir, `${shot}.png`);
      await suite.app.screenshot(file);
      return file;
    },
  };

  before(async () => {
    mkdirSync(screensDir, { recursive: true });
    suite.server = await startUpdateServer(pkiDir);
  });
  // One client at a time: each case's client is gone before the next starts.
  afterEach(async () => {
    await suite.app?.close();
    suite.app = undefined;
  });
  after(async () => {
    await suite.server?.close();
    rmSync(suite.work, { recursive: true, force: true });
  });
  return suite;
}
