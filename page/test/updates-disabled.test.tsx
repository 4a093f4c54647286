import { act, cleanup, render } from "@testing-library/react";
import { afterEach, beforeEach, expect, test, vi } from "vitest";
import { installFakeTransport, removeFakeTransport } from "./fake-transport";

beforeEach(async () => {
  // The router waits for the home page's script; load it before time is faked.
  await import("../src/home/HomePage");
  vi.useFakeTimers();
});

afterEach(() => {
  cleanup();
  removeFakeTransport();
  vi.useRealTimers();
  vi.doUnmock("../src/env/build-settings");
  vi.resetModules();
});

const wait = (ms = 0) => act(() => vi.advanceTimersByTimeAsync(ms));

test("a page built for a platform without the update service never calls it", async () => {
  vi.resetModules();
  vi.doMock("../src/env/build-settings", () => ({
    BUILD_ENVIRONMENT: "preprod",
    BUILD_TARGET_PLATFORM: "web",
    PREPROD_API_BASE: "https://api.preprod.erp.varnholt.be",
    PRODUCTION_API_BASE: "https://api.erp.varnholt.be",
  }));
  const transport = installFakeTransport();
  transport.invoke.mockImplementation(async (command) =>
    command === "plugin:app|version" ? "1.0.3" : null,
  );
  const { App } = await import("../src/shell/App");
  const { createPageQueryCache } = await import("../src/query/page-query-cache");
  const { createPageRouter } = await import("../src/router/router");
  const { api } = await import("../src/api");
  const { UPDATES_ENABLED } = await import("../src/env/environment");
  expect(UPDATES_ENABLED).toBe(false);

  const cache = createPageQueryCache();
  render(<App queryClient={cache} router={createPageRouter(cache, api)} />);
  await wait();
  // The shell shows at once, without the search card.
  expect(document.querySelector("header")).not.toBeNull();
  expect(document.body.textContent).not.toContain("Recherche de mises à jour…");

  for (const event of ["offline", "online"]) window.dispatchEvent(new Event(event));
  document.dispatchEvent(new Event("visibilitychange", { bubbles: true }));
  await wait(5 * 3600_000);
  const commands = transport.invoke.mock.calls.map(([command]) => command);
  expect(commands).toEqual(["plugin:app|version"]);
  expect(document.querySelector("header")!.previousElementSibling).toBeNull();
  cache.clear();
});
