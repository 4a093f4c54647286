import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { bridgeFetch } from "../src/api";
import { fakeHttpHost, type ScriptedResponse, settle } from "./fake-http-host";
import { installFakeTransport, removeFakeTransport } from "./fake-transport";

const URL_A = "https://api.test/a";

let transport: ReturnType<typeof installFakeTransport>;

beforeEach(() => {
  vi.useFakeTimers();
  transport = installFakeTransport();
});

afterEach(() => {
  removeFakeTransport();
  vi.useRealTimers();
});

describe("the request", () => {
  test("a URL and options: method as given, sorted headers, the body as byte values, bridge options", async () => {
    const host = fakeHttpHost(transport, [{}]);
    await bridgeFetch(URL_A, {
      method: "POST",
      headers: { "X-B": "2", "Content-Type": "text/plain", "x-a": "1" },
      body: "hé",
      maxRedirections: 3,
    });
    expect(host.calls[0]).toMatchObject({
      command: "plugin:http|fetch",
      args: {
        clientConfig: {
          method: "POST",
          url: URL_A,
          headers: [
            ["content-type", "text/plain"],
            ["x-a", "1"],
            ["x-b", "2"],
          ],
          data: new Uint8Array([104, 195, 169]),
          maxRedirections: 3,
        },
      },
    });
    expect(host.calls[1]).toMatchObject({ command: "plugin:http|fetch_send", args: { rid: 1 } });
  });

  test("a built Request is sent as it is, with the bridge options beside it", async () => {
    const host = fakeHttpHost(transport, [{}]);
    await bridgeFetch(new Request(URL_A, { method: "DELETE" }), { connectTimeout: 500 });
    expect(host.configs()).toEqual([
      { method: "DELETE", url: URL_A, headers: [], data: null, connectTimeout: 500 },
    ]);
  });

  test("a built Request with fetch's own options: they take its fields' place, as in fetch", async () => {
    const host = fakeHttpHost(transport, [{}]);
    await bridgeFetch(new Request(URL_A, { method: "DELETE", headers: { "X-Old": "1" } }), {
      method: "PUT",
      headers: { "X-New": "2" },
      body: "b",
    });
    expect(host.configs()).toEqual([
      {
        method: "PUT",
        url: URL_A,
        headers: [
          ["content-type", "text/plain;charset=UTF-8"],
          ["x-new", "2"],
        ],
        data: new Uint8Array([98]),
      },
    ]);
  });
});

describe("the response", () => {
  test.each([
    ["GET", 101],
    ["GET", 103],
    ["GET", 204],
    ["DELETE", 204],
    ["GET", 205],
    ["GET", 304],
    ["HEAD", 200],
    ["HEAD", 404],
  ])("%s answered %i has no body: nothing to read or close in the host", async (method, status) => {
    const host = fakeHttpHost(transport, [{ status, statusText: "", body: ["ignored"] }]);
    const response = await bridgeFetch(URL_A, { method });
    expect(response.status).toBe(status);
    expect(response.body).toBeNull();
    expect(host.named("fetch_read_body")).toHaveLength(0);
    expect(host.named("fetch_cancel_body")).toHaveLength(0);
    expect([host.openRequests(), host.openBodies()]).toEqual([[], []]);
  });

  test.each([
    [200, true],
    [299, true],
    [404, false],
    [599, false],
    [600, false],
    [999, false],
  ])("%i keeps its status and has a body", async (status, ok) => {
    fakeHttpHost(transport, [{ status, statusText: "", body: ["x"], url: `${URL_A}?final` }]);
    const response = await bridgeFetch(URL_A);
    expect([response.status, response.ok, response.url]).toEqual([status, ok, `${URL_A}?final`]);
    expect(await response.text()).toBe("x");
  });

  test("chunks without bytes are passed over", async () => {
    const host = fakeHttpHost(transport, [{ body: ["", "ab", "", "", "c"] }]);
    const response = await bridgeFetch(URL_A);
    expect(await response.text()).toBe("abc");
    expect(host.named("fetch_read_body")).toHaveLength(6);
  });

  test("nothing is read from the host before the reader asks", async () => {
    const host = fakeHttpHost(transport, [{ body: ["a"] }]);
    const response = await bridgeFetch(URL_A);
    await vi.advanceTimersByTimeAsync(1000);
    expect(host.named("fetch_read_body")).toHaveLength(0);
    expect(await response.text()).toBe("a");
  });
});

describe("whole-body reads", () => {
  const decoded = (bytes: ArrayBuffer | Uint8Array) => new TextDecoder().decode(bytes);

  test.each([
    ["arrayBuffer", async (response: Response) => decoded(await response.arrayBuffer())],
    ["bytes", async (response: Response) => decoded(await response.bytes())],
  ] as const)("%s joins every piece, empty ones passed over", async (_, read) => {
    fakeHttpHost(transport, [{ body: ["ab", "", "cde", "f"] }]);
    const response = await bridgeFetch(URL_A);
    expect(await read(response)).toBe("abcdef");
  });

  test.each([
    ["the length", "6"],
    ["less", "2"],
    ["more", "9"],
    ["no number", "six"],
  ])("a body whose Content-Length announces %s reads whole and exact", async (_, length) => {
    fakeHttpHost(transport, [
      { headers: { "content-length": length }, body: ["ab", "", "cde", "f"] },
    ]);
    const response = await bridgeFetch(URL_A);
    const bytes = await response.arrayBuffer();
    expect([decoded(bytes), bytes.byteLength]).toEqual(["abcdef", 6]);
  });

  test.each([
    ["arrayBuffer", (response: Response) => response.arrayBuffer()],
    ["bytes", (response: Response) => response.bytes()],
  ] as const)("%s has the pieces that fit written into its buffer", async (_, read) => {
    const host = fakeHttpHost(transport, [
      { headers: { "content-length": "6" }, body: ["ab", "", "cde", "f"] },
    ]);
    const bytes = new Uint8Array(await read(await bridgeFetch(URL_A)));
    expect(decoded(bytes)).toBe("abcdef");
    // Each with its flag byte; "f" and its flag no longer fit in the one byte left.
    expect(host.piecesInPlace()).toEqual([3, 1, 4]);
  });

  test("a reader of the stream gets pieces of their own", async () => {
    const host = fakeHttpHost(transport, [
      { headers: { "content-length": "6" }, body: ["ab", "cde", "f"] },
    ]);
    const response = await bridgeFetch(URL_A);
    const reader = response.body!.getReader();
    const pieces: string[] = [];
    for (let read = await reader.read(); !read.done; read = await reader.read()) {
      pieces.push(decoded(read.value));
    }
    expect(pieces).toEqual(["ab", "cde", "f"]);
    expect(host.piecesInPlace()).toEqual([]);
  });

  test("a response without a body gives no bytes", async () => {
    fakeHttpHost(transport, [{ status: 204, statusText: "" }]);
    const response = await bridgeFetch(URL_A);
    expect((await response.arrayBuffer()).byteLength).toBe(0);
  });

  test.each([
    {
      name: "a body read before",
      answer: { body: ["x"] },
      before: async (response: Response) => void (await response.arrayBuffer()),
      error: "Body is disturbed or locked",
    },
    {
      name: "a body a reader holds",
      answer: { body: ["x"] },
      before: async (response: Response) => void response.body!.getReader(),
      error: "Body is disturbed or locked",
    },
    {
      name: "a read that fails in the host",
      answer: { body: ["one"], readError: "request or response body error for url (x)" },
      before: async () => {},
      error: "request or response body error for url (x)",
    },
  ])("$name fails with a TypeError of that text", async ({ answer, before, error }) => {
    fakeHttpHost(transport, [answer]);
    const response = await bridgeFetch(URL_A);
    await before(response);
    const failure = await response.arrayBuffer().catch((e: unknown) => e);
    expect(failure).toBeInstanceOf(TypeError);
    expect((failure as TypeError).message).toBe(error);
  });

  test("an abort while the body is read fails it with the abort's reason as text", async () => {
    fakeHttpHost(transport, [{ body: ["one"], readHangs: true }]);
    const controller = new AbortController();
    const response = await bridgeFetch(URL_A, { signal: controller.signal });
    const reading = response.arrayBuffer().catch((e: unknown) => e);
    await vi.advanceTimersByTimeAsync(0);
    controller.abort("stop");
    const failure = await reading;
    expect(failure).toBeInstanceOf(TypeError);
    expect((failure as TypeError).message).toBe("stop");
  });
});

interface StreamCase {
  name: string;
  answer: ScriptedResponse;
  /** What the reader does, given the response's reader and an abort of the request. */
  run(reader: ReadableStreamDefaultReader<Uint8Array>, abort: () => void): Promise<unknown>;
  /** What the last step gives. */
  gives: unknown;
  cancels: number;
}

const text = (chunk: ReadableStreamReadResult<Uint8Array>) =>
  chunk.done ? "done" : new TextDecoder().decode(chunk.value);

const streamCases: StreamCase[] = [
  {
    name: "the reader cancels after the first chunk, twice",
    answer: { body: ["one", "two"] },
    async run(reader) {
      const first = text(await reader.read());
      await reader.cancel();
      await reader.cancel();
      return first;
    },
    gives: "one",
    cancels: 1,
  },
  {
    name: "the reader cancels while a read is under way",
    answer: { body: [], readHangs: true },
    async run(reader) {
      const pending = reader.read();
      await vi.advanceTimersByTimeAsync(0);
      await reader.cancel();
      return text(await pending);
    },
    gives: "done",
    cancels: 1,
  },
  {
    name: "the reader cancels after the end",
    answer: { body: ["one"] },
    async run(reader) {
      await reader.read();
      const end = text(await reader.read());
      await reader.cancel();
      return end;
    },
    gives: "done",
    cancels: 0,
  },
  {
    // The host has closed the resource id: the cancel fails there, which the page ignores.
    name: "a read fails",
    answer: { body: ["one"], readError: "request or response body error for url (x)" },
    async run(reader) {
      await reader.read();
      const error = await reader.read().catch((e: unknown) => e);
      await reader.cancel().catch(() => {});
      return error;
    },
    gives: "request or response body error for url (x)",
    cancels: 1,
  },
  {
    name: "the request is aborted while a read is under way",
    answer: { body: ["one"], readHangs: true },
    async run(reader, abort) {
      await reader.read();
      const pending = reader.read().catch((e: unknown) => e);
      abort();
      return pending;
    },
    gives: "stop",
    cancels: 1,
  },
  {
    name: "the host sends a chunk without its flag",
    answer: { body: [] },
    async run(reader) {
      transport.invoke.mockResolvedValueOnce(new ArrayBuffer(0));
      return (await reader.read().catch((e: unknown) => e)) instanceof TypeError;
    },
    gives: true,
    cancels: 1,
  },
];

describe("the body stream", () => {
  test.each(streamCases)("$name", async ({ answer, run, gives, cancels }) => {
    const host = fakeHttpHost(transport, [answer]);
    const controller = new AbortController();
    const response = await bridgeFetch(URL_A, { signal: controller.signal });
    const outcome = await run(response.body!.getReader(), () => controller.abort("stop"));
    await vi.advanceTimersByTimeAsync(0);
    expect(outcome).toEqual(gives);
    expect(host.named("fetch_cancel_body").map((call) => call.args)).toEqual(
      Array(cancels).fill({ rid: 2 }),
    );
  });
});

describe("aborts", () => {
  test("a signal aborted beforehand: nothing is sent", async () => {
    const host = fakeHttpHost(transport, [{}]);
    const { error } = await settle(bridgeFetch(URL_A, { signal: AbortSignal.abort("gone") }));
    expect(error).toBe("gone");
    expect(host.calls).toHaveLength(0);
  });

  test("while the request is being created: cancelled once it has its resource id, never sent", async () => {
    const host = fakeHttpHost(transport, [{ createdAfterMs: 100 }]);
    const controller = new AbortController();
    const call = settle(bridgeFetch(URL_A, { signal: controller.signal }));
    await vi.advanceTimersByTimeAsync(50);
    controller.abort("gone");
    await vi.advanceTimersByTimeAsync(50);
    expect((await call).error).toBe("gone");
    expect(host.calls.map((c) => [c.command, c.args.rid])).toEqual([
      ["plugin:http|fetch", undefined],
      ["plugin:http|fetch_cancel", 1],
    ]);
    expect(host.openRequests()).toEqual([]);
  });

  test("while fetch_send waits: settles at once and cancels the request in the host", async () => {
    const host = fakeHttpHost(transport, [{ headAfterMs: 5000 }]);
    const controller = new AbortController();
    const call = settle(bridgeFetch(URL_A, { signal: controller.signal }));
    await vi.advanceTimersByTimeAsync(1000);
    controller.abort("gone");
    expect((await call).error).toBe("gone");
    expect(host.named("fetch_cancel").map((c) => c.args)).toEqual([{ rid: 1 }]);
    await vi.runAllTimersAsync();
    expect(host.named("fetch_cancel_body")).toHaveLength(0);
    expect(host.openRequests()).toEqual([]);
  });

  test("a head that still arrives after the abort has its body closed", async () => {
    const host = fakeHttpHost(transport, [{ headAfterMs: 5000, cancelTooLate: true }]);
    const controller = new AbortController();
    const call = settle(bridgeFetch(URL_A, { signal: controller.signal }));
    await vi.advanceTimersByTimeAsync(1000);
    controller.abort("gone");
    await vi.runAllTimersAsync();
    expect((await call).error).toBe("gone");
    expect(host.named("fetch_cancel_body").map((c) => c.args)).toEqual([{ rid: 2 }]);
    expect(host.openBodies()).toEqual([]);
  });
});
