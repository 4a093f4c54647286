import { QueryClient, QueryObserver, focusManager, onlineManager } from "@tanstack/react-query";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { appVersionQuery } from "../src/query/app-version-query";
import { createPageQueryCache } from "../src/query/page-query-cache";
import { installFakeTransport, removeFakeTransport } from "./fake-transport";

let transport: ReturnType<typeof installFakeTransport>;
let cache: QueryClient;
let observer: QueryObserver<string, Error, string, string, string[]>;
let unsubscribe: () => void;
let visibility: DocumentVisibilityState;

function setVisibility(state: DocumentVisibilityState) {
  visibility = state;
  document.dispatchEvent(new Event("visibilitychange", { bubbles: true }));
}

function setNetwork(online: boolean) {
  window.dispatchEvent(new Event(online ? "online" : "offline"));
}

const versionCalls = () =>
  transport.invoke.mock.calls.filter(([command]) => command === "plugin:app|version").length;

/** Mounts the cache and adds the entry's first subscriber, as the header does. */
function subscribe() {
  cache.mount();
  observer = new QueryObserver(cache, appVersionQuery);
  unsubscribe = observer.subscribe(() => {});
}

beforeEach(() => {
  vi.useFakeTimers();
  visibility = "visible";
  vi.spyOn(document, "visibilityState", "get").mockImplementation(() => visibility);
  transport = installFakeTransport();
  cache = createPageQueryCache();
});

afterEach(() => {
  unsubscribe?.();
  cache.unmount();
  cache.clear();
  focusManager.setFocused(undefined);
  onlineManager.setOnline(true);
  removeFakeTransport();
  vi.useRealTimers();
});

describe("appVersionQuery", () => {
  test("calls plugin:app|version with no arguments and keeps the answer", async () => {
    transport.invoke.mockResolvedValue("1.0.3");
    subscribe();
    await vi.advanceTimersByTimeAsync(0);
    expect(transport.invoke).toHaveBeenCalledExactlyOnceWith("plugin:app|version", {});
    expect(observer.getCurrentResult().data).toBe("1.0.3");
  });

  test("retries a failure three times, 1 s, 2 s and 4 s apart, then gives up", async () => {
    transport.invoke.mockRejectedValue("no version");
    subscribe();
    const timeline: [number, number][] = [
      [0, 1],
      [999, 1],
      [1, 2],
      [1999, 2],
      [1, 3],
      [3999, 3],
      [1, 4],
      [600_000, 4],
    ];
    for (const [wait, calls] of timeline) {
      await vi.advanceTimersByTimeAsync(wait);
      expect(versionCalls(), `after ${wait} ms more`).toBe(calls);
    }
    const result = observer.getCurrentResult();
    expect(result.status).toBe("error");
    expect(result.error).toBe("no version");
    expect(result.data).toBeUndefined();
  });

  test("while it has no data, fetches again when the page becomes visible or the network comes back", async () => {
    transport.invoke.mockRejectedValue("no version");
    subscribe();
    await vi.advanceTimersByTimeAsync(7000);
    expect(versionCalls()).toBe(4);

    setVisibility("hidden");
    await vi.advanceTimersByTimeAsync(0);
    expect(versionCalls()).toBe(4);

    transport.invoke.mockReturnValueOnce(new Promise(() => {}));
    setVisibility("visible");
    await vi.advanceTimersByTimeAsync(0);
    expect(versionCalls()).toBe(5);
    // An entry without data is pending again while it fetches, even after an error.
    expect(observer.getCurrentResult().status).toBe("pending");
  });

  test("fetches again when the network comes back after a failure", async () => {
    transport.invoke.mockRejectedValue("no version");
    subscribe();
    await vi.advanceTimersByTimeAsync(7000);
    expect(versionCalls()).toBe(4);

    setNetwork(false);
    await vi.advanceTimersByTimeAsync(60_000);
    expect(versionCalls()).toBe(4);

    transport.invoke.mockResolvedValueOnce("1.0.3");
    setNetwork(true);
    await vi.advanceTimersByTimeAsync(0);
    expect(versionCalls()).toBe(5);
    expect(observer.getCurrentResult().data).toBe("1.0.3");
  });

  test("once it has the version, never fetches it again", async () => {
    transport.invoke.mockResolvedValue("1.0.3");
    subscribe();
    await vi.advanceTimersByTimeAsync(0);
    setVisibility("hidden");
    setVisibility("visible");
    setNetwork(false);
    setNetwork(true);
    const second = new QueryObserver(cache, appVersionQuery).subscribe(() => {});
    await vi.advanceTimersByTimeAsync(24 * 3600_000);
    second();
    expect(versionCalls()).toBe(1);
    expect(observer.getCurrentResult().data).toBe("1.0.3");
  });

  test.each([
    ["hidden", () => setVisibility("hidden"), () => setVisibility("visible")],
    ["offline", () => setNetwork(false), () => setNetwork(true)],
  ])("a retry waits while the page is %s", async (_state, leave, comeBack) => {
    transport.invoke.mockRejectedValueOnce("not yet").mockResolvedValue("1.0.3");
    subscribe();
    await vi.advanceTimersByTimeAsync(0);
    expect(versionCalls()).toBe(1);

    leave();
    await vi.advanceTimersByTimeAsync(60_000);
    expect(versionCalls()).toBe(1);

    comeBack();
    await vi.advanceTimersByTimeAsync(0);
    expect(versionCalls()).toBe(2);
    expect(observer.getCurrentResult().data).toBe("1.0.3");
  });
});
