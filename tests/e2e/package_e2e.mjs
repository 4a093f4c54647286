// The Linux release road in the real client (test flavour): the client's own
// Debian package installed and removed for real, and releases that the
// client installs for real through the gate — a signed Debian package through
// the privilege tool, and an AppImage put in place of the running one.
// Run under an X server (xvfb-run), as root: packages are really installed.
//   node package_e2e.mjs <dod-ivoreze> <WebKitWebDriver> <test-pki dir> <screens dir>
//        <client package .deb> <privilege tool log> <release probe> <ivz-screenshot>
import assert from "node:assert/strict";
import { execFileSync, spawnSync } from "node:child_process";
import {
  chmodSync,
  copyFileSync,
  existsSync,
  lstatSync,
  mkdtempSync,
  readFileSync,
  readdirSync,
  rmSync,
  statSync,
  writeFileSync,
} from "node:fs";
import { join, resolve } from "node:path";
import { after, afterEach, before, test } from "node:test";
import { makeDebianPackage, manifestFor, signRelease } from "./support/update_server.mjs";
import { useUpdateSuite } from "./support/update_suite.mjs";
import {
  FAILED_TITLE,
  GATE_TITLE,
  INSTALL_TITLE,
  SLOW,
  assertNoBanner,
  failureCard,
  hasHeading,
  shownShell,
} from "./support/update_screens.mjs";
import { processEnded, processesWithDataHome } from "./support/processes.mjs";
import { waitFor } from "./support/webdriver.mjs";
import { xdotool } from "./support/x11.mjs";

const suite = useUpdateSuite("package");
const { client, pkiDir, screensDir, requestsFor, screenshot, work } = suite;
const clientPackage = resolve(process.argv[6] ?? `build-test/package/dod-ivoreze_${suite.version}_${suite.packageArchitecture}.deb`);
const privilegeLog = resolve(process.argv[7] ?? "build-test/privilege-tool.log");
const releaseProbe = resolve(process.argv[8] ?? "build-test/tests/support/ivz-release-probe");
const screenshotTool = resolve(process.argv[9] ?? "build-test/ivz-screenshot");

// The privileged step installs only a package by the product's name: the
// releases installed here are small stand-ins by that name. Another name is
// a package the step refuses, however well it is signed.
const PRODUCT_PACKAGE = "dod-ivoreze";
const PROBE_PACKAGE = "ivz-update-probe";
const INSTALLED_CLIENT = "/usr/bin/dod-ivoreze";

const restarted = [];

before(() => {
  for (const name of [PRODUCT_PACKAGE, PROBE_PACKAGE]) purge(name);
});

// A restarted client is nobody's child here: it is stopped, and the next
// case starts once it has gone.
afterEach(async () => {
  const stopping = restarted.splice(0);
  for (const pid of stopping) stopProcess(pid);
  await waitFor(() => stopping.every(processEnded), "the restarted clients to end", SLOW);
});

after(() => {
  for (const name of [PRODUCT_PACKAGE, PROBE_PACKAGE]) purge(name);
});

function aptGet(...args) {
  return execFileSync("apt-get", args, {
    encoding: "utf8",
    env: { ...process.env, DEBIAN_FRONTEND: "noninteractive" },
  });
}

function purge(name) {
  if (installedVersion(name) !== null) aptGet("purge", "-y", name);
}

// The installed version of a package, or null.
function installedVersion(name) {
  const status = spawnSync("dpkg-query", ["-W", "-f", "${Status}\t${Version}", name], {
    encoding: "utf8",
  });
  if (status.status !== 0) return null;
  const [state, version] = status.stdout.split("\t");
  return state === "install ok installed" ? version : null;
}

function privilegeCalls() {
  return existsSync(privilegeLog) ? readFileSync(privilegeLog, "utf8").split("\n").slice(0, -1) : [];
}

// `followed`: the manifest answer is held back until `followInstallation` has
// seen the gate card, and the release after half of its chunks until it has
// seen progress on the install card.
function startClient({ program, manifest = null, release = null, env, followed = false } = {}) {
  return suite.startClient({
    program,
    manifest,
    release,
    env,
    chunks: 20,
    pauseMs: 150,
    holdManifest: followed,
    holdReleaseAfter: followed ? 10 : null,
  });
}

const WINDOW_TITLE = "ERP Varnholt — Préprod";
// A real installation through the package manager, then the client's exit:
// minutes only on a machine that is very busy, never on a working one.
const INSTALL_LIMIT_MS = 180000;

// The ids of the mapped windows with this exact title.
const visibleWindowsTitled = (title) => xdotool("search", "--onlyvisible", "--name", `^${title}$`);

function stopProcess(pid) {
  try {
    process.kill(pid, "SIGTERM");
  } catch {
    // already gone
  }
}

// Follows the install card until the client exits; the screens on the way
// are saved as `<prefix>-gate` and `<prefix>-installing`.
async function followInstallation(prefix) {
  await waitFor(hasHeading(suite.app, GATE_TITLE), "the gate card", SLOW);
  await screenshot(`${prefix}-gate`);
  suite.server.releaseManifest();
  await waitFor(hasHeading(suite.app, INSTALL_TITLE), "the install card", SLOW);
  await waitFor(
    async () => {
      const now = await suite.app
        .execute(`return document.querySelector('[role="progressbar"]')?.getAttribute("aria-valuenow")`)
        .catch(() => null);
      return Number(now) > 0;
    },
    "progress on the install card",
    SLOW,
  );
  await screenshot(`${prefix}-installing`);
  // The restarted client finds nothing new: the check is done once the
  // release is asked for.
  await waitFor(() => suite.server.requests.some((r) => r.url.startsWith("/release.")), "the download");
  suite.server.answerNoUpdate();
  suite.server.releaseRelease();
}

test("the client's package installs, its client shows the home page as a DEB build, and removal leaves nothing", async () => {
  aptGet("install", "-y", clientPackage);
  assert.equal(installedVersion("dod-ivoreze"), suite.version);
  const files = execFileSync("dpkg", ["-L", "dod-ivoreze"], { encoding: "utf8" })
    .split("\n")
    .filter((path) => path && !lstatSync(path).isDirectory());
  for (const expected of [
    INSTALLED_CLIENT,
    "/usr/share/applications/be.varnholt.erp.preprod.desktop",
    "/usr/share/icons/hicolor/256x256/apps/be.varnholt.erp.preprod.png",
  ])
    assert.ok(files.includes(expected), `${expected} in ${files.join(", ")}`);
  const installedBytes = readFileSync(INSTALLED_CLIENT);
  assert.ok(installedBytes.includes("__IVZ_BUNDLE_MARKER_VAR_DEB\0"), "the DEB marker");

  await startClient({ program: INSTALLED_CLIENT });
  const shell = await waitFor(() => shownShell(suite.app, suite.version), "the home page", SLOW);
  assertNoBanner(shell);
  await screenshot("package-home");
  assert.deepEqual(await suite.app.invoke("plugin:app|bundle_type"), { value: "deb" });
  // A DEB build looks up its own installer's platform key.
  suite.server.answerManifest(manifestFor("1.0.4", "unused", { platform: "linux-x86_64-deb" }));
  const found = await suite.app.invoke("plugin:updater|check", { timeout: 5000 });
  assert.equal(found.error, undefined, found.error);
  assert.equal(found.value.version, "1.0.4");
  await suite.app.close();
  suite.app = undefined;

  aptGet("purge", "-y", "dod-ivoreze");
  assert.equal(installedVersion("dod-ivoreze"), null);
  const left = files.filter((path) => existsSync(path));
  assert.deepEqual(left, [], "nothing the package installed is left");
  assert.ok(!existsSync("/usr/share/doc/dod-ivoreze"));
});

test("a signed Debian package is installed for real through the gate, then the client restarts itself", async () => {
  const release = makeDebianPackage({ pkiDir, workDir: work, name: PRODUCT_PACKAGE, version: "1.0.4" });
  const callsBefore = privilegeCalls().length;
  await startClient({
    manifest: manifestFor("1.0.4", release.signature, { file: "release.deb" }),
    release: release.bytes,
    followed: true,
  });
  // This suite's clients: another suite's client may still be ending.
  const clientsHere = (except) => processesWithDataHome(client, suite.app.dataHome, except);
  const pid = await suite.app.execute("return 0").then(() => clientsHere(-1));
  assert.equal(pid.length, 1, `one client runs: ${pid}`);
  const argumentsOf = (id) => readFileSync(`/proc/${id}/cmdline`, "utf8").split("\0").slice(1);
  const args = argumentsOf(pid[0]);

  await followInstallation("deb");
  assert.equal(await suite.app.waitForExit(INSTALL_LIMIT_MS), "0", "the client exits with status 0");
  const calls = privilegeCalls().slice(callsBefore);
  assert.equal(calls.length, 1, JSON.stringify(calls));
  // The privileged step, with the release as it was downloaded and its
  // signature, which the step verifies itself.
  const given = calls[0].match(
    /^\/.*\/ivz-install-package (\/.*\/DOD Ivoreze-1\.0\.4-installer\.deb) (\/.*\.minisig)$/,
  );
  assert.ok(given, calls[0]);
  assert.equal(given[2], `${given[1]}.minisig`);
  assert.equal(installedVersion(PRODUCT_PACKAGE), "1.0.4");
  assert.equal(readFileSync(`/usr/share/${PRODUCT_PACKAGE}/probe`, "utf8"), `${PRODUCT_PACKAGE} 1.0.4\n`);
  // The files were the updater's own; they are gone with their directory.
  assert.ok(!existsSync(given[1]) && !existsSync(given[2]));

  // The new client: the same program with the same arguments, on screen.
  const next = await waitFor(() => clientsHere(pid[0]).at(0), "the restarted client", SLOW);
  restarted.push(next);
  assert.deepEqual(argumentsOf(next), args);
  // Its start-up check finds nothing new, and it shows the home page.
  await waitFor(() => requestsFor("/latest.json").length === 2, "the new client's check", SLOW);
  await waitFor(() => visibleWindowsTitled(WINDOW_TITLE).length > 0, "the new client's window", SLOW);
  // The old client gave up its claim on the data directory before it started
  // the new one, which therefore runs on its own: one client, one window.
  assert.deepEqual(clientsHere(-1), [next]);
  assert.equal(visibleWindowsTitled(WINDOW_TITLE).length, 1);
  const shot = join(screensDir, "deb-restarted.png");
  const saved = spawnSync(screenshotTool, [shot], { timeout: 60000 });
  assert.equal(saved.status, 0, String(saved.stderr));
  purge(PRODUCT_PACKAGE);
});

// Releases the road must refuse before or at the privilege tool, the client
// staying up with its failure card.
const REFUSED = [
  {
    name: "a tampered package never reaches the privilege tool",
    make: () => {
      const made = makeDebianPackage({ pkiDir, workDir: work, name: PRODUCT_PACKAGE, version: "1.0.4" });
      const bytes = Buffer.from(made.bytes);
      bytes[bytes.length - 10] ^= 0xff;
      return { ...made, bytes };
    },
    toolCalls: 0,
  },
  {
    name: "a package the package manager refuses",
    make: () =>
      makeDebianPackage({
        pkiDir,
        workDir: mkdtempSync(join(work, "refused-")),
        name: PRODUCT_PACKAGE,
        version: "1.0.4",
        depends: "ivz-no-such-package",
      }),
    toolCalls: 1,
    screen: "deb-refused",
  },
  {
    name: "another product's package, signed with the update key, is refused by the privileged step",
    make: () =>
      makeDebianPackage({
        pkiDir,
        workDir: mkdtempSync(join(work, "foreign-")),
        name: PROBE_PACKAGE,
        version: "1.0.4",
      }),
    toolCalls: 1,
  },
];

for (const refused of REFUSED) {
  test(`${refused.name}: the failure card, and the client keeps running`, async () => {
    const release = refused.make();
    const callsBefore = privilegeCalls().length;
    await startClient({ manifest: manifestFor("1.0.4", release.signature), release: release.bytes });
    const body = await waitFor(() => failureCard(suite.app), "the failure card", { timeoutMs: 90000 });
    assert.deepEqual(await suite.app.headings(), [FAILED_TITLE]);
    assert.doesNotMatch(body, /apt-get|exit status|signature/i, "only the page's own texts");
    if (refused.screen) await screenshot(refused.screen);
    assert.equal(privilegeCalls().length - callsBefore, refused.toolCalls);
    for (const name of [PRODUCT_PACKAGE, PROBE_PACKAGE]) assert.equal(installedVersion(name), null, name);
    assert.equal(suite.app.exitStatus(), null, "the client still runs");
    assert.deepEqual(await suite.app.invoke("plugin:app|version"), { value: suite.version });
  });
}

test("an AppImage release replaces the running AppImage in place and starts the new one", async () => {
  const dir = mkdtempSync(join(work, "appimage-"));
  const running = join(dir, "ERP-Varnholt.AppImage");
  copyFileSync(releaseProbe, running);
  chmodSync(running, 0o750);
  const releaseFile = join(dir, "release.AppImage");
  const bytes = readFileSync(releaseProbe);
  bytes.write("AI\x02", 8, "latin1");
  writeFileSync(releaseFile, bytes);
  const release = signRelease({ pkiDir, file: releaseFile, signedVersion: "1.0.4" });
  rmSync(releaseFile);
  rmSync(`${releaseFile}.minisig`);

  await startClient({
    manifest: manifestFor("1.0.4", release.signature, { file: "release.AppImage" }),
    release: release.bytes,
    env: { APPIMAGE: running },
    followed: true,
  });
  await followInstallation("appimage");
  assert.equal(await suite.app.waitForExit(INSTALL_LIMIT_MS), "0", "the client exits with status 0");
  assert.deepEqual(readFileSync(running), release.bytes, "the new file is in place");
  assert.equal(statSync(running).mode & 0o7777, 0o750, "with the old file's mode");
  // The new program ran, started with the client's arguments.
  await waitFor(() => existsSync(`${running}.started`), "the new AppImage to run", SLOW);
  assert.deepEqual(readdirSync(dir).sort(), ["ERP-Varnholt.AppImage", "ERP-Varnholt.AppImage.started"]);
});
