import { afterEach, beforeEach, describe, expect, test } from "vitest";
import { bridgeFetch } from "../src/api";
import { fakeHttpHost } from "./fake-http-host";
import { installFakeTransport, removeFakeTransport } from "./fake-transport";
import { collectUntil } from "./garbage";

// A file of its own: every response dropped here is this file's.
const URL_A = "https://api.test/a";

let transport: ReturnType<typeof installFakeTransport>;

beforeEach(() => {
  transport = installFakeTransport();
});

afterEach(() => {
  removeFakeTransport();
});

const text = (chunk: ReadableStreamReadResult<Uint8Array>) =>
  chunk.done ? "done" : new TextDecoder().decode(chunk.value);

describe("responses the page drops", () => {
  test("one dropped unread has its host body cancelled once it is collected", async () => {
    const host = fakeHttpHost(transport, [{ body: ["never read"] }, { body: ["read"] }]);
    await (async () => {
      await bridgeFetch(URL_A); // dropped at once
    })();
    const read = await bridgeFetch(URL_A);
    expect(await read.text()).toBe("read");
    await collectUntil(() => host.named("fetch_cancel_body").length > 0);
    expect(host.named("fetch_cancel_body").map((c) => c.args)).toEqual([{ rid: 2 }]);
    expect(host.openBodies()).toEqual([]);
    // The one read to its end was closed by the host: nothing more to cancel.
    await collectUntil(() => false, 5);
    expect(host.named("fetch_cancel_body")).toHaveLength(1);
  });

  test("a clone still being read keeps the body: cancelled only when both are gone", async () => {
    const host = fakeHttpHost(transport, [{ body: ["a", "b", "c"] }]);
    let clone: Response | undefined = await (async () => (await bridgeFetch(URL_A)).clone())();
    let reader = clone.body!.getReader();
    expect(text(await reader.read())).toBe("a");
    await collectUntil(() => false, 5);
    expect(host.named("fetch_cancel_body")).toHaveLength(0);
    expect(text(await reader.read())).toBe("b");
    reader.releaseLock();
    reader = undefined!;
    clone = undefined;
    await collectUntil(() => host.named("fetch_cancel_body").length > 0);
    expect(host.named("fetch_cancel_body").map((c) => c.args)).toEqual([{ rid: 2 }]);
    expect(host.openBodies()).toEqual([]);
  });
});
