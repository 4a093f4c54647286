import type { Locator } from "playwright-core";
import { afterEach, describe, expect, test } from "vitest";
import {
  answerLater,
  hostCalls,
  releaseHeld,
  sendOnChannel,
  type FakeHostScript,
} from "./support/fake-host";
import { UPDATE_CHECK_INTERVAL_MS } from "../src/update/update-interval";
import { usePageSuite } from "./support/page-suite";

const VERSION = "plugin:app|version";
const CHECK = "plugin:updater|check";
const INSTALL = "plugin:updater|download_and_install";
const HOST_ERROR = "signature verification failed: untrusted comment mismatch";

const RELEASE = {
  rid: 4,
  currentVersion: "1.0.3",
  version: "1.1.0",
  date: "2025-03-01T10:00:00Z",
  body: "Corrections",
  rawJson: { version: "1.1.0" },
};

const suite = usePageSuite({ viewport: { width: 1280, height: 800 } });
const open = (script: FakeHostScript) => suite.open({ [VERSION]: { value: "1.0.3" }, ...script });
const screenshot = (name: string) => suite.screenshot(name);

afterEach(() => {
  expect(suite.pageErrors).toEqual([]);
});

/** Computed styles by camel-case name. */
function styles(locator: Locator, names: string[]) {
  return locator.evaluate(
    (e, names) =>
      Object.fromEntries(
        names.map((n) => [
          n,
          getComputedStyle(e).getPropertyValue(n.replace(/[A-Z]/g, (c) => "-" + c.toLowerCase())),
        ]),
      ),
    names,
  );
}

const title = () => suite.page.locator("h1").first().textContent();
const bar = () => suite.page.getByRole("progressbar");
const indicator = () => suite.page.locator('[data-slot="progress-indicator"]');
const banner = () => suite.page.locator("header").locator("xpath=preceding-sibling::*[1]");
const commandsSent = async (command: string) =>
  (await hostCalls(suite.page)).filter((call) => call.command === command);
const sendEvent = (message: unknown) => sendOnChannel(suite.page, INSTALL, "onEvent", message);

describe("update gate", () => {
  test("shows the search card while the check is pending, then the shell when there is no release", async () => {
    await open({ [CHECK]: { hold: true } });
    await expect.poll(title).toBe("Recherche de mises à jour…");
    expect(await suite.page.locator("header").count()).toBe(0);
    expect(await suite.page.locator("h1 + p").count()).toBe(0);
    expect((await commandsSent(CHECK)).map((c) => c.args)).toEqual([{ timeout: 5000 }]);

    const backdrop = suite.page.locator("#root > div");
    expect(
      await styles(backdrop, ["height", "paddingTop", "alignItems", "justifyContent"]),
    ).toEqual({
      height: "800px",
      paddingTop: "24px",
      alignItems: "center",
      justifyContent: "center",
    });
    const card = suite.page.locator("h1").locator("xpath=../..");
    expect(
      await styles(card, [
        "maxWidth",
        "rowGap",
        "borderTopLeftRadius",
        "borderTopWidth",
        "paddingTop",
        "backgroundColor",
      ]),
    ).toEqual({
      maxWidth: "384px",
      rowGap: "16px",
      borderTopLeftRadius: "14px",
      borderTopWidth: "1px",
      paddingTop: "24px",
      backgroundColor: "oklch(1 0 0)",
    });
    // The small shadow, after the empty ring layers that every shadow utility carries.
    expect((await styles(card, ["boxShadow"])).boxShadow).toMatch(
      /(^|, )rgba\(0, 0, 0, 0\.1\) 0px 1px 3px 0px, rgba\(0, 0, 0, 0\.1\) 0px 1px 2px -1px$/,
    );
    expect(
      await styles(suite.page.locator("h1"), ["fontSize", "lineHeight", "fontWeight"]),
    ).toEqual({
      fontSize: "18px",
      lineHeight: "28px",
      fontWeight: "600",
    });
    // The card sits in the middle of the window.
    const box = (await card.boundingBox())!;
    expect(box.x + box.width / 2).toBeCloseTo(640, 0);
    expect(box.y + box.height / 2).toBeCloseTo(400, 0);
    await screenshot("update-gate.png");

    await releaseHeld(suite.page, CHECK, { value: null });
    await expect.poll(() => suite.page.locator("main h1").textContent()).toBe("Bonjour 👋");
    expect(await suite.page.locator("header").locator("xpath=preceding-sibling::*").count()).toBe(
      0,
    );
    expect(await commandsSent(INSTALL)).toEqual([]);
  });

  test("lets the shell through silently when the check fails", async () => {
    await open({ [CHECK]: { error: HOST_ERROR } });
    await expect.poll(() => suite.page.locator("main h1").textContent()).toBe("Bonjour 👋");
    expect(await suite.page.locator("body").textContent()).not.toContain(HOST_ERROR);
  });

  test("installs a found release with an indeterminate, then a determinate bar", async () => {
    await open({ [CHECK]: { value: RELEASE }, [INSTALL]: { hold: true } });
    await expect.poll(title).toBe("Mise à jour vers la version 1.1.0");
    expect(await suite.page.locator("h1 + p").textContent()).toBe(
      "L'application va redémarrer automatiquement.",
    );
    const [install] = await commandsSent(INSTALL);
    expect(install.args).toEqual({ rid: 4, onEvent: expect.stringMatching(/^__CHANNEL__:\d+$/) });

    expect(await bar().getAttribute("data-indeterminate")).not.toBeNull();
    expect(await bar().getAttribute("aria-valuenow")).toBeNull();
    expect((await indicator().boundingBox())?.width ?? 0).toBe(0);

    await sendEvent({ event: "Started", data: { contentLength: 2048 } });
    await sendEvent({ event: "Progress", data: { chunkLength: 1024 } });
    await sendEvent({ event: "Progress", data: { chunkLength: 256 } });
    await expect.poll(() => bar().getAttribute("aria-valuenow")).toBe("63");
    expect(await bar().getAttribute("data-progressing")).not.toBeNull();
    const track = (await suite.page.locator('[data-slot="progress-track"]').boundingBox())!;
    await expect
      .poll(async () => (await indicator().boundingBox())!.width / track.width)
      .toBeCloseTo(0.63, 2);
    await screenshot("update-installing.png");

    await sendEvent({ event: "Progress", data: { chunkLength: 2048 } });
    await sendEvent({ event: "Finished" });
    await expect.poll(() => bar().getAttribute("data-complete")).not.toBeNull();
    expect(await bar().getAttribute("aria-valuenow")).toBe("100");
  });

  test("shows the failure card; Réessayer starts a new run of the same release", async () => {
    await open({ [CHECK]: { value: RELEASE }, [INSTALL]: { hold: true } });
    await expect.poll(() => commandsSent(INSTALL)).toHaveLength(1);
    await sendEvent({ event: "Started", data: { contentLength: 1000 } });
    await sendEvent({ event: "Progress", data: { chunkLength: 400 } });
    await releaseHeld(suite.page, INSTALL, { error: HOST_ERROR });

    await expect.poll(title).toBe("La mise à jour a échoué");
    expect(await suite.page.locator("h1 + p").textContent()).toBe(
      "Impossible d'installer la version 1.1.0.",
    );
    expect(await suite.page.locator("body").textContent()).not.toContain(HOST_ERROR);
    const buttons = suite.page.getByRole("button");
    expect(await buttons.allTextContents()).toEqual(["Continuer sans mettre à jour", "Réessayer"]);
    const [skip, retry] = [buttons.nth(0), buttons.nth(1)];
    expect(await styles(skip, ["backgroundColor", "borderTopColor", "height"])).toEqual({
      backgroundColor: "oklch(1 0 0)",
      borderTopColor: "oklch(0.922 0 0)",
      height: "32px",
    });
    expect(await styles(retry, ["backgroundColor", "color", "height"])).toEqual({
      backgroundColor: "oklch(0.205 0 0)",
      color: "oklch(0.985 0 0)",
      height: "32px",
    });
    // Right-aligned, 0.5rem apart.
    const [a, b] = [(await skip.boundingBox())!, (await retry.boundingBox())!];
    expect(b.x - (a.x + a.width)).toBeCloseTo(8, 0);
    const card = (await suite.page.locator("h1").locator("xpath=../..").boundingBox())!;
    expect(card.x + card.width - (b.x + b.width)).toBeCloseTo(25, 0); // 1.5rem padding + 1px border
    await screenshot("update-failed.png");

    await retry.click();
    await expect.poll(title).toBe("Mise à jour vers la version 1.1.0");
    const installs = await commandsSent(INSTALL);
    expect(installs.map((c) => (c.args as { rid: number }).rid)).toEqual([4, 4]);
    // The last percentage stays until the new run's first Progress.
    expect(await bar().getAttribute("aria-valuenow")).toBe("40");
    await sendEvent({ event: "Started", data: { contentLength: 1000 } });
    await sendEvent({ event: "Progress", data: { chunkLength: 100 } });
    await expect.poll(() => bar().getAttribute("aria-valuenow")).toBe("10");
  });

  test("Continuer sans mettre à jour shows the shell; 30 minutes later the banner offers the release", async () => {
    await suite.page.clock.install();
    await open({ [CHECK]: { value: RELEASE }, [INSTALL]: { error: HOST_ERROR } });
    await expect.poll(title).toBe("La mise à jour a échoué");
    await suite.page.getByRole("button", { name: "Continuer sans mettre à jour" }).click();
    await expect.poll(() => suite.page.locator("main h1").textContent()).toBe("Bonjour 👋");
    expect(await banner().count()).toBe(0);

    await answerLater(suite.page, CHECK, { value: { ...RELEASE, rid: 5 } });
    await suite.page.clock.runFor(UPDATE_CHECK_INTERVAL_MS);
    await expect
      .poll(() => banner().locator("span").textContent())
      .toBe("La version 1.1.0 est disponible.");
    expect(await commandsSent(CHECK)).toHaveLength(2);
    expect(await suite.page.locator("main h1").textContent()).toBe("Bonjour 👋");
  });
});

describe("update banner", () => {
  test("offers a release found by the periodic check and follows its run", async () => {
    await suite.page.clock.install();
    await open({ [CHECK]: { value: null }, [INSTALL]: { hold: true } });
    await expect.poll(() => suite.page.locator("main h1").textContent()).toBe("Bonjour 👋");
    expect(await banner().count()).toBe(0);

    await answerLater(suite.page, CHECK, { value: RELEASE });
    await suite.page.clock.runFor(UPDATE_CHECK_INTERVAL_MS - 60_000);
    expect(await commandsSent(CHECK)).toHaveLength(1);
    await suite.page.clock.runFor(60_000);
    await expect.poll(() => banner().count()).toBe(1);
    const text = banner().locator("span");
    const button = banner().getByRole("button");
    expect(await text.textContent()).toBe("La version 1.1.0 est disponible.");
    expect(await button.textContent()).toBe("Redémarrer et mettre à jour");
    expect(await button.isEnabled()).toBe(true);

    expect(
      await styles(banner(), [
        "backgroundColor",
        "color",
        "fontSize",
        "paddingTop",
        "paddingLeft",
        "borderBottomWidth",
        "justifyContent",
        "alignItems",
      ]),
    ).toEqual({
      backgroundColor: "oklch(0.205 0 0)",
      color: "oklch(0.985 0 0)",
      fontSize: "14px",
      paddingTop: "8px",
      paddingLeft: "16px",
      borderBottomWidth: "1px",
      justifyContent: "space-between",
      alignItems: "center",
    });
    expect(await styles(button, ["height", "fontSize", "backgroundColor"])).toEqual({
      height: "28px",
      fontSize: "12.8px",
      backgroundColor: "oklch(0.97 0 0)",
    });
    await screenshot("update-banner.png");

    await button.click();
    await expect.poll(() => button.textContent()).toBe("Mise à jour… 0 %");
    expect(await button.isDisabled()).toBe(true);
    await expect.poll(() => button.evaluate((b) => getComputedStyle(b).opacity)).toBe("0.5");
    expect((await commandsSent(INSTALL)).map((c) => (c.args as { rid: number }).rid)).toEqual([4]);
    await sendEvent({ event: "Started", data: { contentLength: 2048 } });
    await sendEvent({ event: "Progress", data: { chunkLength: 512 } });
    await expect.poll(() => button.textContent()).toBe("Mise à jour… 25 %");
    await sendEvent({ event: "Progress", data: { chunkLength: 2048 } });
    await expect.poll(() => button.textContent()).toBe("Mise à jour… 125 %");
    await screenshot("update-banner-installing.png");

    await releaseHeld(suite.page, INSTALL, { error: HOST_ERROR });
    await expect
      .poll(() => text.textContent())
      .toBe("La mise à jour vers la version 1.1.0 a échoué.");
    expect(await button.textContent()).toBe("Redémarrer et mettre à jour");
    expect(await button.isEnabled()).toBe(true);
    expect(await suite.page.locator("body").textContent()).not.toContain(HOST_ERROR);

    await button.click();
    await expect.poll(() => button.textContent()).toBe("Mise à jour… 125 %");
    expect(await commandsSent(INSTALL)).toHaveLength(2);
  });
});
