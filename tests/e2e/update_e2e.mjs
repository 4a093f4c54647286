// The start-up update road in the real client (test flavour): a loopback
// HTTPS update server at the flavour's endpoint, releases signed at test time
// with the flavour's key, and the client driven through WebKitWebDriver.
// Run under an X server (xvfb-run).
//   node update_e2e.mjs <dod-ivoreze> <WebKitWebDriver> <test-pki dir> <screens dir>
import assert from "node:assert/strict";
import { existsSync, mkdtempSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";
import { makeRelease, manifestFor } from "./support/update_server.mjs";
import { useUpdateSuite } from "./support/update_suite.mjs";
import {
  FAILED_DESCRIPTION,
  FAILED_TITLE,
  GATE_TITLE,
  INSTALL_DESCRIPTION,
  INSTALL_TITLE,
  RETRY_LABEL,
  SKIP_LABEL,
  SLOW,
  assertNoBanner,
  failureCard,
  hasHeading,
  shownShell,
} from "./support/update_screens.mjs";
import { waitFor } from "./support/webdriver.mjs";

const suite = useUpdateSuite("update");
const { pkiDir, startClient, requestsFor, screenshot, work } = suite;

const INSTALLER_ARGUMENTS = ["/P", "/UPDATE", "/R", "/ARGS"];

// A release of 1.0.4 whose installer writes its arguments to a file of its own.
function release104(options = {}) {
  const dir = mkdtempSync(join(work, "release-"));
  const argumentsFile = join(dir, "installer-arguments");
  const made = makeRelease({ pkiDir, workDir: dir, version: "1.0.4", argumentsFile, ...options });
  return { ...made, argumentsFile };
}

// Runs a command with a fresh channel as `onEvent`; resolves once the command
// settled, with every message the channel carried until then.
function invokeWithChannel(command, args) {
  return suite.app.executeAsync(
    `const messages = [];
    const id = window.__ivz.registerChannel((message) => messages.push(message));
    window.__ivz.invoke(arguments[0], { ...arguments[1], onEvent: "__CHANNEL__:" + id }).then(
      (value) => done({ value, messages }),
      (error) => done({ error: String(error), messages }));`,
    [command, args],
  );
}

// Checks a run's download events: Started with the size, one Progress per
// chunk adding up to it, then (when `complete`) Finished last.
function assertDownloadEvents(messages, size, { complete }) {
  assert.deepEqual(messages[0], { event: "Started", data: { contentLength: size } });
  const progress = messages.slice(1).filter((m) => m.event === "Progress");
  const tail = messages.slice(1 + progress.length);
  assert.ok(progress.length > 0, "at least one Progress event");
  for (const m of progress)
    assert.ok(m.data.chunkLength > 0, `a chunk has bytes: ${JSON.stringify(m)}`);
  const received = progress.reduce((sum, m) => sum + m.data.chunkLength, 0);
  if (complete) {
    assert.equal(received, size, "the chunks add up to the announced size");
    assert.deepEqual(tail, [{ event: "Finished" }], "Finished comes once, last");
  } else {
    assert.ok(received <= size);
    assert.ok(
      tail.length === 0 || (tail.length === 1 && tail[0].event === "Finished"),
      JSON.stringify(tail),
    );
  }
}

// The installer is detached from the client and may still be running after
// the client's exit.
async function installerArguments(file) {
  await waitFor(() => existsSync(file), "the installer's record of its arguments", SLOW);
  return readFileSync(file, "utf8").split("\n").slice(0, -1);
}

test("with a 204 endpoint the shell shows at once, without a banner, and check answers null", async () => {
  await startClient();
  const look = await firstLook();
  const shell = await waitFor(() => shownShell(suite.app, suite.version), "the home page", SLOW);
  assert.match(shell.header, /ERP Varnholt/);
  assert.match(shell.header, /Préprod/);
  assert.match(shell.header, /v1\.0\.3/);
  assertNoBanner(shell);
  await screenshot("home");

  const startup = requestsFor("/latest.json");
  assert.equal(startup.length, 1, "the page checked once at start-up");
  assert.equal(startup[0].method, "GET");
  assert.equal(startup[0].headers.accept, "application/json");

  const check = await suite.app.executeAsync(
    `const a = performance.now();
    window.__ivz.invoke("plugin:updater|check", { timeout: 5000 }).then(
      (value) => done({ value, ms: performance.now() - a }),
      (error) => done({ error: String(error) }));`,
  );
  assert.equal(check.error, undefined, check.error);
  assert.equal(check.value, null);
  assert.equal(requestsFor("/latest.json").length, 2);
  assertNoBanner(await shownShell(suite.app, suite.version));
  await reportFirstPaintDelay(look, startup[0], check.ms);
});

test("a newer release found from the shown shell: UpdateInfo with a live handle, then download_and_install", async () => {
  await startClient();
  await waitFor(() => shownShell(suite.app, suite.version), "the home page", SLOW);
  const release = release104();
  const manifest = manifestFor("1.0.4", release.signature);
  suite.server.answerManifest(manifest);
  suite.server.serveRelease(release.bytes, 4, 300);

  const checkWithKeys = () =>
    suite.app.executeAsync(
      `window.__ivz.invoke("plugin:updater|check", { timeout: 5000 }).then(
        (value) => done({ keys: value && Object.keys(value), value }),
        (error) => done({ error: String(error) }));`,
    );
  const first = await checkWithKeys();
  assert.equal(first.error, undefined, first.error);
  assert.deepEqual(first.keys, ["rid", "currentVersion", "version", "date", "body", "rawJson"]);
  const { rid, ...info } = first.value;
  assert.ok(Number.isInteger(rid) && rid > 0, `rid ${rid}`);
  assert.deepEqual(info, {
    currentVersion: suite.version,
    version: "1.0.4",
    date: "2026-12-01T10:00:00+02:00",
    body: "Version 1.0.4",
    rawJson: manifest,
  });
  // Every newer release found gets a handle of its own.
  const second = await checkWithKeys();
  assert.equal(second.value.version, "1.0.4");
  assert.notEqual(second.value.rid, rid);

  // The handles are live: a download through one answers the downloaded
  // bytes' handle after every event has reached the page; a handle that was
  // never given out is refused.
  const unknownRid = Math.max(rid, second.value.rid) + 1000;
  const refused = await invokeWithChannel("plugin:updater|download", { rid: unknownRid });
  assert.equal(refused.error, `resource id ${unknownRid} is invalid`);
  assert.deepEqual(refused.messages, []);
  const downloaded = await invokeWithChannel("plugin:updater|download", { rid: second.value.rid });
  assert.equal(downloaded.error, undefined, downloaded.error);
  assert.ok(Number.isInteger(downloaded.value), `bytes handle ${downloaded.value}`);
  assertDownloadEvents(downloaded.messages, release.bytes.length, { complete: true });
  assert.equal(downloaded.messages.length, 2 + 4, "one Progress per chunk");
  assert.equal(requestsFor("/release.zip")[0].headers.accept, "application/octet-stream");

  // Install the first release through the one command the page uses. The
  // process ends once the installer runs, so the events are read while they
  // come; the last ones may not reach the page before it goes.
  await suite.app.execute(
    `window.__e2eEvents = [];
    const id = window.__ivz.registerChannel((message) => window.__e2eEvents.push(message));
    window.__ivz.invoke("plugin:updater|download_and_install", { rid: arguments[0], onEvent: "__CHANNEL__:" + id })
      .catch((error) => { window.__e2eError = String(error); });`,
    [rid],
  );
  let events = [];
  await waitFor(
    async () => {
      if (suite.app.exitStatus() !== null) return true;
      const seen = await suite.app
        .execute("return { events: window.__e2eEvents, error: window.__e2eError ?? null }")
        .catch(() => null);
      if (seen?.error) throw new Error(`download_and_install failed: ${seen.error}`);
      if (seen) events = seen.events;
      return false;
    },
    "the client to hand over to the installer",
    { ...SLOW, intervalMs: 50 },
  );
  assert.equal(await suite.app.waitForExit(), "0", "the client exits with status 0");
  assert.ok(
    events.length >= 2,
    `Started and Progress seen before the exit: ${JSON.stringify(events)}`,
  );
  assertDownloadEvents(events, release.bytes.length, { complete: false });
  assert.deepEqual(await installerArguments(release.argumentsFile), INSTALLER_ARGUMENTS);
});

test("the start-up road: gate, install card with progress, the installer starts and the client exits 0", async () => {
  const release = release104();
  // The manifest answer is held back until the gate card has been seen; the
  // release comes in 20 chunks, held after the tenth until the install card
  // has shown a partial percentage.
  await startClient({
    manifest: manifestFor("1.0.4", release.signature),
    release: release.bytes,
    chunks: 20,
    holdManifest: true,
    holdReleaseAfter: 10,
  });
  await waitFor(hasHeading(suite.app, GATE_TITLE), "the gate card", SLOW);
  assert.deepEqual(await suite.app.headings(), [GATE_TITLE], "the gate card stands alone");
  assert.equal(await suite.app.execute("return document.querySelector('header')"), null, "no shell yet");
  await screenshot("gate");
  suite.server.releaseManifest();

  await waitFor(hasHeading(suite.app, INSTALL_TITLE), "the install card", SLOW);
  assert.match(await suite.app.bodyText(), new RegExp(INSTALL_DESCRIPTION));
  await screenshot("installing");

  // Follow the bar until the client hands over to the installer.
  const values = [];
  await waitFor(
    async () => {
      if (suite.app.exitStatus() !== null) return true;
      const bar = await suite.app
        .execute(
          `const bar = document.querySelector('[role="progressbar"]');
          return bar && { now: bar.getAttribute("aria-valuenow"), title: document.querySelector("h1")?.textContent };`,
        )
        .catch(() => undefined);
      if (bar === null) throw new Error("the install card has no progress bar");
      if (bar) {
        assert.equal(bar.title, INSTALL_TITLE, "the install card stays until the end");
        values.push(bar.now === null ? null : Number(bar.now));
        if (values.at(-1) > 0 && values.at(-1) < 100) suite.server.releaseRelease();
      }
      return false;
    },
    "the installer to start",
    { ...SLOW, intervalMs: 50 },
  );
  assert.equal(await suite.app.waitForExit(), "0", "the client exits with status 0");
  assert.deepEqual(await installerArguments(release.argumentsFile), INSTALLER_ARGUMENTS);

  const shown = values.filter((v) => v !== null);
  assert.ok(
    shown.some((v) => v > 0 && v < 100),
    `a partial percentage was shown: ${JSON.stringify(values)}`,
  );
  for (let i = 1; i < shown.length; i++)
    assert.ok(shown[i] >= shown[i - 1], `the bar never goes back: ${shown}`);
  assert.deepEqual(
    suite.server.requests.map((r) => `${r.method} ${r.url.split("?")[0]} ${r.headers.accept}`),
    ["GET /latest.json application/json", "GET /release.zip application/octet-stream"],
  );
});

// A release whose verification fails, in two ways.
const BAD_RELEASES = [
  {
    name: "signed for another version",
    make: () => release104({ signedVersion: "1.0.5" }),
  },
  {
    name: "a flipped byte in the archive",
    make: () => {
      const made = release104();
      const bytes = Buffer.from(made.bytes);
      bytes[Math.floor(bytes.length / 2)] ^= 0xff;
      return { ...made, bytes };
    },
  },
];

for (const [index, bad] of BAD_RELEASES.entries()) {
  test(`a release ${bad.name}: the failure card, "Réessayer" downloads again, "Continuer" shows the shell`, async () => {
    const release = bad.make();
    await startClient({
      manifest: manifestFor("1.0.4", release.signature),
      release: release.bytes,
    });

    const body = await waitFor(() => failureCard(suite.app), "the failure card", SLOW);
    assert.match(body, new RegExp(FAILED_DESCRIPTION));
    // Only the page's own French texts; no host error text.
    assert.doesNotMatch(body, /signature|minisign|version:|failed|error/i);
    assert.deepEqual(await suite.app.headings(), [FAILED_TITLE]);
    if (index === 0) await screenshot("failed");
    assert.equal(requestsFor("/release.zip").length, 1);

    await suite.app.clickButton(RETRY_LABEL);
    await waitFor(() => requestsFor("/release.zip").length === 2, "a second download", SLOW);
    await waitFor(() => failureCard(suite.app), "the failure card again", SLOW);

    await suite.app.clickButton(SKIP_LABEL);
    const shell = await waitFor(() => shownShell(suite.app, suite.version), "the home page", SLOW);
    assertNoBanner(shell);
    assert.ok(!existsSync(release.argumentsFile), "no installer ran");
    assert.equal(suite.app.exitStatus(), null, "the client still runs");
    assert.equal(requestsFor("/latest.json").length, 1, "skipping does not check again");
  });
}

test("a manifest of arrays nested 100,000 deep is a failed check: the shell shows and the host keeps answering", async () => {
  const depth = 100000;
  await startClient({ manifest: "[".repeat(depth) + "]".repeat(depth) });
  const shell = await waitFor(() => shownShell(suite.app, suite.version), "the home page after the failed check", SLOW);
  assertNoBanner(shell);
  assert.equal(requestsFor("/latest.json").length, 1, "the page checked at start-up");

  const check = await suite.app.executeAsync(
    `window.__ivz.invoke("plugin:updater|check", { timeout: 5000 }).then(
      (value) => done({ value }), (error) => done({ error: String(error) }));`,
  );
  assert.match(check.error ?? "", /nests deeper than 256 levels/);
  assert.deepEqual(await suite.app.invoke("plugin:app|version"), { value: suite.version });
});

// What the page shows right after the session has started: whether the gate
// card is still up, and if so, the time (page clock) the header enters the DOM.
async function firstLook() {
  return suite.app.execute(`
    const gate = [...document.querySelectorAll("h1")].some((h) => h.textContent === ${JSON.stringify(GATE_TITLE)});
    const header = document.querySelector("header");
    if (!header) {
      new MutationObserver((_, observer) => {
        if (!document.querySelector("header")) return;
        window.__e2eHeaderAt = performance.now();
        observer.disconnect();
      }).observe(document.body, { childList: true, subtree: true });
    }
    return { gate, header: !!header, now: performance.now() };`);
}

// Prints (does not assert) how long the start-up check held back the shell
// with an endpoint that answers 204 at once.
async function reportFirstPaintDelay(look, checkRequest, checkMs) {
  const page = await suite.app.executeAsync(
    `const a = performance.now();
    window.__ivz.invoke("plugin:app|version").then(() => {
      const b = performance.now();
      done({
        origin: performance.timeOrigin,
        scriptsRan: performance.getEntriesByType("navigation")[0]?.domContentLoadedEventStart ?? null,
        firstPaint: performance.getEntriesByType("paint").find((e) => e.name === "first-contentful-paint")?.startTime ?? null,
        headerAt: window.__e2eHeaderAt ?? null,
        bridgeRoundTrip: b - a,
      });
    });`,
  );
  // Both clocks count from their own origin in epoch milliseconds.
  const requestAt = performance.timeOrigin + checkRequest.at - page.origin;
  const ms = (v) => (v === null ? "n/a" : `${v.toFixed(0)} ms`);
  console.log("first paint of the shell with a 204 endpoint (page clock, from navigation start):");
  console.log(`  page scripts ran (DOMContentLoaded) ${ms(page.scriptsRan)}`);
  console.log(
    `  first contentful paint ${ms(page.firstPaint)} (the gate card was ${look.gate ? "" : "not "}seen)`,
  );
  console.log(`  check request at the server ${ms(requestAt)}`);
  if (page.headerAt !== null) {
    console.log(`  header in the DOM ${ms(page.headerAt)}`);
    if (page.firstPaint !== null) {
      const late = page.headerAt - page.firstPaint;
      console.log(
        late > 0
          ? `  the start-up check held the shell back ${ms(late)} after first paint`
          : `  the shell was in the DOM ${ms(-late)} before first paint: no paint delay`,
      );
    }
  } else {
    console.log(`  header already in the DOM at the first look (${ms(look.now)})`);
  }
  console.log(
    `  one check against 204 from the page: ${ms(checkMs)}; one bridge round trip: ${page.bridgeRoundTrip.toFixed(1)} ms`,
  );
}
