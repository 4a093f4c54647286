import { focusManager, onlineManager, type QueryClient } from "@tanstack/react-query";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeAll, beforeEach, describe, expect, test, vi } from "vitest";
import { api } from "../src/api";
import { createPageQueryCache } from "../src/query/page-query-cache";
import { createPageRouter } from "../src/router/router";
import { App } from "../src/shell/App";
import { UPDATE_CHECK_INTERVAL_MS } from "../src/update/update-queries";
import { installFakeTransport, removeFakeTransport } from "./fake-transport";
import { CHECK, RELEASE, fakeUpdater } from "./fake-updater";

let host: ReturnType<typeof fakeUpdater>;
let transport: ReturnType<typeof installFakeTransport>;
let cache: QueryClient;
let visibility: DocumentVisibilityState;

const GATE_TITLE = "Recherche de mises à jour…";
const HOST_ERROR = "signature verification failed: bad key";

// The router waits for the home page's script before it shows the shell; load
// it once with real timers so that fake time does not have to wait for it.
beforeAll(() => import("../src/home/HomePage"));

beforeEach(() => {
  vi.useFakeTimers();
  visibility = "visible";
  vi.spyOn(document, "visibilityState", "get").mockImplementation(() => visibility);
  window.location.hash = "";
  transport = installFakeTransport();
  host = fakeUpdater(transport);
  cache = createPageQueryCache();
});

afterEach(() => {
  cleanup();
  cache.clear();
  focusManager.setFocused(undefined);
  onlineManager.setOnline(true);
  removeFakeTransport();
  vi.useRealTimers();
});

/** Lets timers, promises and renders run for `ms` of fake time. */
async function wait(ms = 0) {
  await act(() => vi.advanceTimersByTimeAsync(ms));
}

async function boot() {
  render(<App queryClient={cache} router={createPageRouter(cache, api)} />);
  await wait();
}

async function answer(call: { resolve(v: unknown): void }, value: unknown) {
  call.resolve(value);
  await wait();
}

async function fail(call: { reject(e: string): void }, error = HOST_ERROR) {
  call.reject(error);
  await wait();
}

async function send(event: unknown) {
  host.send(host.lastInstall(), event);
  await wait();
}

async function click(name: string) {
  fireEvent.click(screen.getByRole("button", { name }));
  await wait();
}

async function setVisibility(state: DocumentVisibilityState) {
  visibility = state;
  document.dispatchEvent(new Event("visibilitychange", { bubbles: true }));
  await wait();
}

async function setNetwork(online: boolean) {
  window.dispatchEvent(new Event(online ? "online" : "offline"));
  await wait();
}

const heading = () => document.querySelector("h1")?.textContent;
const description = () => document.querySelector("h1 + p")?.textContent ?? null;
const shellShown = () => document.querySelector("header") !== null;
const bar = () => screen.queryByRole("progressbar");
const banner = () => document.querySelector("header")?.previousElementSibling ?? null;
const bannerButton = () => banner()!.querySelector("button")!;
const checkCalls = () => transport.invoke.mock.calls.filter(([c]) => c === CHECK).length;

/** Boots, answers the start-up check with the release and returns the first install call. */
async function bootIntoInstall() {
  await boot();
  await answer(host.lastCheck(), RELEASE);
  expect(host.installs).toHaveLength(1);
  return host.lastInstall();
}

describe("update gate", () => {
  test("shows only the search card while the start-up check is pending", async () => {
    await boot();
    expect(heading()).toBe(GATE_TITLE);
    expect(description()).toBeNull();
    expect(document.querySelector("h1")!.parentElement!.nextElementSibling).toBeNull();
    expect(shellShown()).toBe(false);
    expect(host.checks.map((c) => c.args)).toEqual([{ timeout: 5000 }]);
    // The page sets no time limit of its own.
    await wait(10 * 60_000);
    expect(heading()).toBe(GATE_TITLE);
    expect(checkCalls()).toBe(1);
  });

  test.each([
    ["no newer release", (call: { resolve(v: unknown): void }) => answer(call, null)],
    ["a failed check", (call: { reject(e: string): void }) => fail(call)],
  ])("lets the shell through after %s, without a word", async (_case, settle) => {
    await boot();
    await settle(host.lastCheck());
    expect(shellShown()).toBe(true);
    expect(banner()).toBeNull();
    expect(host.installs).toHaveLength(0);
    expect(document.body.textContent).not.toContain(HOST_ERROR);
  });

  test("installs a found release at once, with an indeterminate bar until the size is known", async () => {
    const install = await bootIntoInstall();
    expect(install.args).toEqual({ rid: RELEASE.rid, onEvent: `__CHANNEL__:${install.channel}` });
    expect(heading()).toBe("Mise à jour vers la version 1.1.0");
    expect(description()).toBe("L'application va redémarrer automatiquement.");
    expect(shellShown()).toBe(false);
    expect(bar()!.hasAttribute("data-indeterminate")).toBe(true);

    await send({ event: "Started", data: { contentLength: 2048 } });
    expect(bar()!.hasAttribute("data-indeterminate")).toBe(true);
    await send({ event: "Progress", data: { chunkLength: 512 } });
    expect(bar()!.getAttribute("aria-valuenow")).toBe("25");
    await send({ event: "Progress", data: { chunkLength: 2048 } });
    // 125 %: the bar stays full.
    expect(bar()!.getAttribute("aria-valuenow")).toBe("100");
    await send({ event: "Finished" });
    await answer(install, null);
    // Until the host ends the application, the page stays on this screen.
    expect(heading()).toBe("Mise à jour vers la version 1.1.0");
    expect(bar()!.hasAttribute("data-complete")).toBe(true);
    expect(host.installs).toHaveLength(1);
  });

  test("keeps the bar indeterminate when the size is not announced, then full on Finished", async () => {
    await bootIntoInstall();
    await send({ event: "Started", data: { contentLength: null } });
    for (let i = 0; i < 3; i++) {
      await send({ event: "Progress", data: { chunkLength: 1000 } });
      expect(bar()!.hasAttribute("data-indeterminate")).toBe(true);
    }
    await send({ event: "Finished" });
    expect(bar()!.getAttribute("aria-valuenow")).toBe("100");
  });

  test("on failure offers to go on or to try again, and never shows the host's text", async () => {
    const first = await bootIntoInstall();
    await send({ event: "Started", data: { contentLength: 1000 } });
    await send({ event: "Progress", data: { chunkLength: 400 } });
    await fail(first);

    expect(heading()).toBe("La mise à jour a échoué");
    // The run's channel is given back once the host has answered.
    expect(transport.unregisterChannel).toHaveBeenCalledExactlyOnceWith(first.channel);
    expect(description()).toBe("Impossible d'installer la version 1.1.0.");
    expect(document.body.textContent).not.toContain(HOST_ERROR);
    const buttons = screen.getAllByRole("button");
    expect(buttons.map((b) => b.textContent)).toEqual([
      "Continuer sans mettre à jour",
      "Réessayer",
    ]);
    expect(buttons[0].className).toContain("border-border");
    expect(buttons[1].className).toContain("bg-primary");
    expect(buttons[0].parentElement!.className).toMatch(/\bjustify-end\b.*\bgap-2\b/);

    // A retry is a new run of the same release; it shows 40 % until its own first Progress.
    await click("Réessayer");
    expect(host.installs).toHaveLength(2);
    expect(host.lastInstall().args.rid).toBe(RELEASE.rid);
    expect(host.lastInstall().channel).not.toBe(first.channel);
    expect(heading()).toBe("Mise à jour vers la version 1.1.0");
    expect(bar()!.getAttribute("aria-valuenow")).toBe("40");
    await send({ event: "Started", data: { contentLength: 1000 } });
    expect(bar()!.getAttribute("aria-valuenow")).toBe("40");
    await send({ event: "Progress", data: { chunkLength: 100 } });
    expect(bar()!.getAttribute("aria-valuenow")).toBe("10");
  });

  test("going on without the update shows the shell; 30 minutes later the banner offers the release", async () => {
    await fail(await bootIntoInstall());
    await click("Continuer sans mettre à jour");
    expect(shellShown()).toBe(true);
    expect(banner()).toBeNull();
    expect(checkCalls()).toBe(1);

    await wait(UPDATE_CHECK_INTERVAL_MS - 1);
    expect(checkCalls()).toBe(1);
    await wait(1);
    expect(checkCalls()).toBe(2);
    expect(host.lastCheck().args).toEqual({ timeout: 5000 });
    await answer(host.lastCheck(), { ...RELEASE, rid: 8 });

    // The gate stays open: the skip is never undone.
    expect(shellShown()).toBe(true);
    expect(banner()!.textContent).toContain("La version 1.1.0 est disponible.");
    expect(bannerButton().textContent).toBe("Redémarrer et mettre à jour");
    expect(host.installs).toHaveLength(1);
  });

  test("checks again on visibility or network after a failed start-up check, then installs what it finds", async () => {
    await boot();
    await fail(host.lastCheck());
    expect(shellShown()).toBe(true);

    await setVisibility("hidden");
    expect(checkCalls()).toBe(1);
    await setVisibility("visible");
    expect(checkCalls()).toBe(2);
    // The shell is taken down while the check runs.
    expect(heading()).toBe(GATE_TITLE);
    expect(shellShown()).toBe(false);
    await fail(host.lastCheck());
    expect(shellShown()).toBe(true);

    await setNetwork(false);
    await setNetwork(true);
    expect(checkCalls()).toBe(3);
    expect(heading()).toBe(GATE_TITLE);
    await answer(host.lastCheck(), RELEASE);
    expect(heading()).toBe("Mise à jour vers la version 1.1.0");
    expect(host.installs).toHaveLength(1);
  });

  test("after a successful check, neither visibility nor network checks again", async () => {
    await boot();
    await answer(host.lastCheck(), null);
    await setVisibility("hidden");
    await setVisibility("visible");
    await setNetwork(false);
    await setNetwork(true);
    await wait(UPDATE_CHECK_INTERVAL_MS - 1);
    expect(checkCalls()).toBe(1);
    expect(shellShown()).toBe(true);
  });
});

describe("update banner", () => {
  /** Shell shown after a null start-up check; the periodic check then finds the release. */
  async function bootIntoOffer() {
    await boot();
    await answer(host.lastCheck(), null);
    await wait(UPDATE_CHECK_INTERVAL_MS);
    await answer(host.lastCheck(), RELEASE);
    expect(banner()).not.toBeNull();
  }

  test("a null check shows no banner for 30 minutes, and each check runs 30 minutes after the previous ended", async () => {
    await boot();
    await answer(host.lastCheck(), null);
    // The page may be hidden: the periodic check still runs.
    await setVisibility("hidden");
    await wait(UPDATE_CHECK_INTERVAL_MS - 1);
    expect(banner()).toBeNull();
    expect(checkCalls()).toBe(1);
    await wait(1);
    expect(checkCalls()).toBe(2);

    // This check takes 10 s; the next one comes 30 minutes after it ended.
    await wait(10_000);
    await answer(host.lastCheck(), null);
    expect(banner()).toBeNull();
    await wait(UPDATE_CHECK_INTERVAL_MS - 1);
    expect(checkCalls()).toBe(2);
    await wait(1);
    expect(checkCalls()).toBe(3);

    // A failed check also restarts the interval from its end.
    await wait(5_000);
    await fail(host.lastCheck());
    await wait(UPDATE_CHECK_INTERVAL_MS - 1);
    expect(checkCalls()).toBe(3);
    await wait(1);
    expect(checkCalls()).toBe(4);
    expect(banner()).toBeNull();
  });

  test("offers the release and shows the run's progress on its button", async () => {
    await bootIntoOffer();
    expect(banner()!.firstElementChild!.textContent).toBe("La version 1.1.0 est disponible.");
    expect(bannerButton().disabled).toBe(false);
    expect(bannerButton().getAttribute("data-slot")).toBe("button");
    expect(bannerButton().className).toMatch(/\bh-7\b/);
    expect(bannerButton().className).toContain("bg-secondary");

    fireEvent.click(bannerButton());
    await wait();
    expect(host.installs.map((i) => i.args.rid)).toEqual([RELEASE.rid]);
    expect(bannerButton().disabled).toBe(true);
    expect(bannerButton().textContent).toBe("Mise à jour… 0 %");
    await send({ event: "Started", data: { contentLength: 2048 } });
    expect(bannerButton().textContent).toBe("Mise à jour… 0 %");
    await send({ event: "Progress", data: { chunkLength: 512 } });
    expect(bannerButton().textContent).toBe("Mise à jour… 25 %");
    await send({ event: "Progress", data: { chunkLength: 2560 } });
    expect(bannerButton().textContent).toBe("Mise à jour… 150 %");

    await fail(host.lastInstall());
    expect(banner()!.firstElementChild!.textContent).toBe(
      "La mise à jour vers la version 1.1.0 a échoué.",
    );
    expect(bannerButton().textContent).toBe("Redémarrer et mettre à jour");
    expect(bannerButton().disabled).toBe(false);
    expect(document.body.textContent).not.toContain(HOST_ERROR);

    // Again: the last percentage stays until the new run's first Progress.
    fireEvent.click(bannerButton());
    await wait();
    expect(host.installs).toHaveLength(2);
    expect(bannerButton().textContent).toBe("Mise à jour… 150 %");
    expect(banner()!.firstElementChild!.textContent).toBe("La version 1.1.0 est disponible.");
    await send({ event: "Started", data: {} });
    await send({ event: "Progress", data: { chunkLength: 10 } });
    expect(bannerButton().textContent).toBe("Mise à jour… 0 %");
    await send({ event: "Finished" });
    expect(bannerButton().textContent).toBe("Mise à jour… 100 %");

    // A run that succeeds without the host ending the application offers the release again.
    await answer(host.lastInstall(), null);
    expect(banner()!.firstElementChild!.textContent).toBe("La version 1.1.0 est disponible.");
    expect(bannerButton().textContent).toBe("Redémarrer et mettre à jour");
  });

  test("a failed periodic check leaves the banner as it was; a null one hides it", async () => {
    await bootIntoOffer();
    await wait(UPDATE_CHECK_INTERVAL_MS);
    await fail(host.lastCheck());
    expect(banner()!.textContent).toContain("La version 1.1.0 est disponible.");
    await wait(UPDATE_CHECK_INTERVAL_MS);
    await answer(host.lastCheck(), null);
    expect(banner()).toBeNull();
  });

  test("a run that waits for the network counts as pending", async () => {
    await bootIntoOffer();
    await setNetwork(false);
    fireEvent.click(bannerButton());
    await wait();
    expect(host.installs).toHaveLength(0);
    expect(bannerButton().disabled).toBe(true);
    expect(bannerButton().textContent).toBe("Mise à jour… 0 %");
    await setNetwork(true);
    expect(host.installs).toHaveLength(1);
  });
});
