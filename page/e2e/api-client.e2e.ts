import { describe, expect, test } from "vitest";
import { cspViolations } from "./support/fake-host";
import { usePageSuite } from "./support/page-suite";
// The hooks' global declaration, for the scripts evaluated in the page.
import type {} from "../src/test-hooks";

// The page's API client in a real browser, whose Request, Response, Headers
// and streams are the platform's own. The client is reached through the test
// hooks, which only the test flavour's page has; elsewhere these tests skip.

/** How the in-page fake bridge answers one request; body chunks are texts. */
interface BridgeAnswer {
  status?: number;
  statusText?: string;
  headers?: [string, string][];
  body?: string[];
  /** Instead of `body`: a JSON list of this many bytes, made in the page, in chunks of `chunkBytes`. */
  jsonBytes?: number;
  chunkBytes?: number;
}

interface BridgeCall {
  command: string;
  args: Record<string, unknown>;
}

/** Runs in the page: answers the five bridge commands from `answers`, in order. */
function installFakeBridge(answers: BridgeAnswer[]) {
  const transport = (window as any).__ivz;
  const passOn = transport.invoke.bind(transport);
  const calls: BridgeCall[] = [];
  const requests = new Map<number, { answer: BridgeAnswer; url: string }>();
  const bodies = new Map<number, (string | Uint8Array)[]>();
  let nextRid = 1;
  // Made once, before any request, so that making it is not timed.
  const made = new Map<string, Uint8Array[]>();
  const bigJsonChunks = (size: number, chunkSize: number) =>
    made.get(`${size}/${chunkSize}`) ?? makeBigJsonChunks(size, chunkSize);
  const makeBigJsonChunks = (size: number, chunkSize: number) => {
    const encoder = new TextEncoder();
    const record = '{"id":1,"name":"Employé","active":true}';
    const count = Math.floor((size - 1) / (encoder.encode(record).length + 1));
    const bytes = new Uint8Array(size).fill(0x20); // trailing white space pads it exactly
    bytes.set(encoder.encode(`[${Array(count).fill(record).join(",")}]`));
    const chunks = [];
    for (let at = 0; at < size; at += chunkSize) chunks.push(bytes.subarray(at, at + chunkSize));
    made.set(`${size}/${chunkSize}`, chunks);
    return chunks;
  };
  for (const answer of answers) {
    if (answer.jsonBytes) bigJsonChunks(answer.jsonBytes, answer.chunkBytes ?? 16384);
  }
  const withFlag = (chunk: string | Uint8Array, flag: number) => {
    const bytes = typeof chunk === "string" ? new TextEncoder().encode(chunk) : chunk;
    const out = new Uint8Array(bytes.length + 1);
    out.set(bytes);
    out[bytes.length] = flag;
    return out.buffer;
  };
  transport.invoke = (command: string, args: any = {}) => {
    if (!command.startsWith("plugin:http|")) return passOn(command, args);
    // Bytes travel raw beside the JSON; recorded here as their values.
    const recorded = JSON.stringify(args, (_key, value) =>
      ArrayBuffer.isView(value)
        ? Array.from(new Uint8Array(value.buffer, value.byteOffset, value.byteLength))
        : value,
    );
    calls.push({ command, args: JSON.parse(recorded) });
    if (command === "plugin:http|fetch") {
      const answer = answers.shift();
      if (!answer) return Promise.reject("no answer scripted");
      const rid = nextRid++;
      requests.set(rid, { answer, url: args.clientConfig.url });
      return Promise.resolve(rid);
    }
    if (command === "plugin:http|fetch_send") {
      const { answer, url } = requests.get(args.rid)!;
      const rid = nextRid++;
      bodies.set(
        rid,
        answer.jsonBytes
          ? [...bigJsonChunks(answer.jsonBytes, answer.chunkBytes ?? 16384)]
          : [...(answer.body ?? [])],
      );
      return Promise.resolve({
        status: answer.status ?? 200,
        statusText: answer.statusText ?? "OK",
        headers: answer.headers ?? [],
        url,
        rid,
      });
    }
    if (command === "plugin:http|fetch_read_body") {
      const chunks = bodies.get(args.rid);
      if (!chunks) return Promise.reject("resource id is invalid");
      const chunk = chunks.shift();
      if (chunk !== undefined) return Promise.resolve(withFlag(chunk, 0));
      bodies.delete(args.rid);
      return Promise.resolve(withFlag("", 1));
    }
    if (command === "plugin:http|fetch_cancel_body") {
      return bodies.delete(args.rid)
        ? Promise.resolve(null)
        : Promise.reject("resource id is invalid");
    }
    return Promise.resolve(null);
  };
  (window as any).__fakeBridge = { calls };
}

/** The collector cases' helpers in the page (`installCollectorCases`). */
interface CollectorPage {
  /** Aborts nothing; it lives as long as the page, as a view's own controller would. */
  longLived: AbortController;
  /** Goes on as a page does after its requests, so that its objects age as they would. */
  liveOn(): void;
  /** Keeps what a case's script keeps, under the case's path. */
  keep(path: string, value: unknown): void;
  /** Reads to its end what each case kept, by path. */
  readKept(): Promise<Record<string, string>>;
}

declare global {
  interface Window {
    __collector: CollectorPage;
  }
}

/** Runs in the page: the helpers the collector cases share. */
function installCollectorCases() {
  const kept = new Map<string, unknown>();
  const readAll = async (reader: ReadableStreamDefaultReader<Uint8Array>) => {
    const decoder = new TextDecoder();
    let text = "";
    for (let next = await reader.read(); !next.done; next = await reader.read()) {
      text += decoder.decode(next.value, { stream: true });
    }
    return text + decoder.decode();
  };
  const readToEnd = (value: unknown): Promise<string> | string => {
    if (value instanceof Response) return value.text();
    if (value instanceof ReadableStream) return new Response(value).text();
    if (value instanceof ReadableStreamDefaultReader) return readAll(value);
    return String(value);
  };
  window.__collector = {
    longLived: new AbortController(),
    liveOn() {
      // Short-lived objects, as any page makes, so that the engine's collections
      // of young objects run before the full one.
      let young: object[] = [];
      for (let i = 0; i < 4_000_000; i++) {
        young.push({ i });
        if (young.length === 1000) young = [];
      }
    },
    keep(path, value) {
      kept.set(path, value);
    },
    async readKept() {
      const read: Record<string, string> = {};
      for (const [path, value] of kept) read[path] = await readToEnd(value);
      return read;
    },
  };
}

/**
 * One way page script treats a Response of the API client. `use` runs in the
 * page: it makes one request to `path` and keeps, with `__collector.keep`,
 * what script still holds afterwards, if anything.
 */
interface CollectorCase {
  way: string;
  use: (path: string) => Promise<void>;
  /** Whether the host body is cancelled once the collector has run; else what was kept reads in full. */
  cancelled: boolean;
}

const COLLECTOR_CASES: CollectorCase[] = [
  {
    way: "dropped unread",
    cancelled: true,
    use: async (path) => {
      await window.__ivzTest!.api.get(path);
    },
  },
  {
    way: "dropped unread, from a client whose afterResponse hook returns nothing",
    cancelled: true,
    use: async (path) => {
      const hooked = window.__ivzTest!.api.extend({ hooks: { afterResponse: [() => {}] } });
      await hooked.get(path);
    },
  },
  {
    way: "dropped unread, from a client whose afterResponse hook looks at the body",
    cancelled: true,
    use: async (path) => {
      const hooked = window.__ivzTest!.api.extend({
        hooks: { afterResponse: [({ response }) => void response.body?.locked] },
      });
      await hooked.get(path);
    },
  },
  {
    way: "dropped unread while its request's signal lives on",
    cancelled: true,
    use: async (path) => {
      const { signal } = window.__collector.longLived;
      await window.__ivzTest!.api.get(path, { signal });
    },
  },
  {
    way: "dropped with a reader that read part of it",
    cancelled: true,
    use: async (path) => {
      const response = await window.__ivzTest!.api.get(path);
      await response.body!.getReader().read();
    },
  },
  {
    way: "kept unread",
    cancelled: false,
    use: async (path) => {
      window.__collector.keep(path, await window.__ivzTest!.api.get(path));
    },
  },
  {
    way: "dropped, its clone kept",
    cancelled: false,
    use: async (path) => {
      const response = await window.__ivzTest!.api.get(path);
      window.__collector.keep(path, response.clone());
    },
  },
  {
    way: "dropped, its body kept",
    cancelled: false,
    use: async (path) => {
      const response = await window.__ivzTest!.api.get(path);
      window.__collector.keep(path, response.body);
    },
  },
  {
    way: "dropped, its body kept as the Response class answers it, past any own getter",
    cancelled: false,
    use: async (path) => {
      const response = await window.__ivzTest!.api.get(path);
      window.__collector.keep(path, Reflect.get(Response.prototype, "body", response));
    },
  },
  {
    way: "dropped, a reader of its body kept",
    cancelled: false,
    use: async (path) => {
      const response = await window.__ivzTest!.api.get(path);
      window.__collector.keep(path, response.body!.getReader());
    },
  },
  {
    way: "read with text()",
    cancelled: false,
    use: async (path) => {
      const response = await window.__ivzTest!.api.get(path);
      window.__collector.keep(path, await response.text());
    },
  },
];

const suite = usePageSuite();

/**
 * Opens the packed page with the fake bridge; false when this page has no test
 * hooks (the release page). The test flavour's page (its PKI is given) must
 * have them: there a missing hook is a failure, not a skipped case.
 */
async function open(answers: BridgeAnswer[]): Promise<boolean> {
  await suite.open({ "plugin:app|version": { value: "1.0.3" } }, "", (page) =>
    page.addInitScript(installFakeBridge, answers),
  );
  await suite.page.waitForFunction(() => document.querySelector("header") !== null);
  const hooked = await suite.page.evaluate(() => window.__ivzTest !== undefined);
  if (!hooked && process.env.IVZ_TEST_PKI_DIR) {
    throw new Error("the test flavour's page has no test hooks");
  }
  return hooked;
}

const bridgeCalls = () =>
  suite.page.evaluate(() => (window as any).__fakeBridge.calls as BridgeCall[]);

describe("the API client in Chromium", () => {
  test("reads validated JSON; the request goes as Chromium's header list", async (ctx) => {
    if (
      !(await open([{ headers: [["content-type", "application/json"]], body: ['[{"id"', ":1}]"] }]))
    )
      return ctx.skip();
    const result = await suite.page.evaluate(async () => {
      const schema = {
        "~standard": {
          version: 1 as const,
          vendor: "e2e",
          validate: (value: unknown) =>
            Array.isArray(value) ? { value } : { issues: [{ message: "expected a list" }] },
        },
      };
      const { api } = window.__ivzTest!;
      return api
        .get("employees", { headers: { "X-Trace": "1", "Accept-Language": "fr" } })
        .json(schema);
    });
    expect(result).toEqual([{ id: 1 }]);
    const calls = await bridgeCalls();
    const config = calls[0].args.clientConfig as Record<string, unknown>;
    expect(new URL(config.url as string).pathname).toBe("/employees");
    expect(config.headers).toEqual([
      ["accept", "application/json"],
      ["accept-language", "fr"],
      ["x-trace", "1"],
    ]);
    expect(calls.map((c) => c.command)).toEqual([
      "plugin:http|fetch",
      "plugin:http|fetch_send",
      "plugin:http|fetch_read_body",
      "plugin:http|fetch_read_body",
      "plugin:http|fetch_read_body",
    ]);
    expect(await cspViolations(suite.page)).toEqual([]);
  });

  test("statuses a Response cannot be built with, and statuses without a body", async (ctx) => {
    const statuses = [101, 204, 304, 600, 999];
    if (!(await open(statuses.map((status) => ({ status, statusText: "", body: ["x"] })))))
      return ctx.skip();
    const seen = await suite.page.evaluate(async (statuses) => {
      const { api } = window.__ivzTest!;
      const out = [];
      for (const _ of statuses) {
        const response = await api.get("s", { throwHttpErrors: false, retry: 0 });
        out.push({ status: response.status, ok: response.ok, body: response.body === null });
      }
      return out;
    }, statuses);
    expect(seen).toEqual([
      { status: 101, ok: false, body: true },
      { status: 204, ok: true, body: true },
      { status: 304, ok: false, body: true },
      { status: 600, ok: false, body: false },
      { status: 999, ok: false, body: false },
    ]);
  });

  test("an unsuccessful status throws HTTPError with the body's data", async (ctx) => {
    if (
      !(await open([
        {
          status: 409,
          statusText: "Conflict",
          headers: [["content-type", "application/problem+json"]],
          body: ['{"title":"x"}'],
        },
      ]))
    )
      return ctx.skip();
    const error = await suite.page.evaluate(async () => {
      const { api, HTTPError } = window.__ivzTest!;
      try {
        await api.post("employees", { json: { name: "Zoé" } });
        return null;
      } catch (error) {
        return error instanceof HTTPError
          ? { message: error.message, data: error.data }
          : String(error);
      }
    });
    expect(error).toEqual({
      message: expect.stringMatching(
        /^Request failed with status code 409 Conflict: POST https:\/\/.+\/employees$/,
      ),
      data: { title: "x" },
    });
    const config = (await bridgeCalls())[0].args.clientConfig as { data: number[] };
    expect(new TextDecoder().decode(new Uint8Array(config.data))).toBe('{"name":"Zoé"}');
  });

  test("bytes() is offered, and a cancelled body is closed in the host once", async (ctx) => {
    if (!(await open([{ body: ["ab"] }, { body: ["one", "two"] }]))) return ctx.skip();
    const read = await suite.page.evaluate(async () => {
      const { api } = window.__ivzTest!;
      const bytes = [...(await api.get("a").bytes())];
      const reader = (await api.get("b")).body!.getReader();
      await reader.read();
      await reader.cancel();
      await reader.cancel();
      return bytes;
    });
    expect(read).toEqual([97, 98]);
    const cancels = (await bridgeCalls()).filter(
      (c) => c.command === "plugin:http|fetch_cancel_body",
    );
    expect(cancels.map((c) => c.args)).toEqual([{ rid: 4 }]);
  });

  test("the collector cancels the host body of a Response that nothing can read any more, and only that", async (ctx) => {
    // Body resource ids are 2, 4, 6… in the order of the requests.
    const cases = COLLECTOR_CASES.map((c, index) => ({
      ...c,
      path: `case-${index}`,
      bodyRid: 2 * (index + 1),
    }));
    const chunks = (path: string) => [`${path}-1`, `${path}-2`];
    if (!(await open(cases.map(({ path }) => ({ body: chunks(path) }))))) return ctx.skip();
    await suite.page.evaluate(installCollectorCases);
    // One evaluation per case: each Response is made in a function that
    // returns, so nothing but what the case keeps stays reachable.
    for (const { use, path } of cases) await suite.page.evaluate(use, path);
    await suite.page.evaluate(() => window.__collector.liveOn());

    const cdp = await suite.context.newCDPSession(suite.page);
    const wayOfBody = (rid: unknown) => cases.find((c) => c.bodyRid === rid)?.way ?? `body ${rid}`;
    const cancelledWays = async () => {
      await cdp.send("HeapProfiler.collectGarbage");
      return (await bridgeCalls())
        .filter((c) => c.command === "plugin:http|fetch_cancel_body")
        .map((c) => wayOfBody(c.args.rid))
        .sort();
    };
    const cancelled = cases.filter((c) => c.cancelled);
    const kept = cases.filter((c) => !c.cancelled);
    await expect.poll(cancelledWays).toEqual(cancelled.map((c) => c.way).sort());

    // What script kept reads in full afterwards, and nothing more is cancelled.
    const read = await suite.page.evaluate(() => window.__collector.readKept());
    expect(kept.map((c) => [c.way, read[c.path]])).toEqual(
      kept.map((c) => [c.way, chunks(c.path).join("")]),
    );
    expect(await cancelledWays()).toEqual(cancelled.map((c) => c.way).sort());
  });

  test("reads a 5 MiB JSON body handed over in 16 KiB chunks (page side only; time printed)", async (ctx) => {
    const runs = 5;
    const answers = Array.from({ length: runs + 1 }, () => ({
      jsonBytes: 5 << 20,
      chunkBytes: 16 << 10,
    }));
    if (!(await open(answers))) return ctx.skip();
    const phases = await suite.page.evaluate(async (runs) => {
      const { api } = window.__ivzTest!;
      const phases: { head: number; body: number; parse: number }[] = [];
      // The first read warms the page up; it is not counted. The phases are
      // those of json(): the head, the body as text, then JSON.parse.
      for (let run = 0; run <= runs; run++) {
        const start = performance.now();
        const response = await api.get("big.json");
        const headAt = performance.now();
        const text = await response.text();
        const bodyAt = performance.now();
        if ((JSON.parse(text) as unknown[]).length === 0) throw new Error("empty");
        const parsedAt = performance.now();
        if (run > 0) {
          phases.push({ head: headAt - start, body: bodyAt - headAt, parse: parsedAt - bodyAt });
        }
      }
      return phases;
    }, runs);
    const reads = (await bridgeCalls()).filter((c) => c.command === "plugin:http|fetch_read_body");
    const median = (values: number[]) => [...values].sort((a, b) => a - b)[values.length >> 1];
    const of = (pick: (p: (typeof phases)[number]) => number) =>
      median(phases.map(pick)).toFixed(1);
    console.log(
      `api.get() of a ${5 << 20}-byte JSON body from an in-page fake bridge in 16 KiB chunks ` +
        `(${reads.length / (runs + 1)} reads each), median of ${runs}: ` +
        `${of((p) => p.head + p.body + p.parse)} ms to parsed data ` +
        `(head ${of((p) => p.head)} ms, body ${of((p) => p.body)} ms, JSON.parse ${of((p) => p.parse)} ms)`,
    );
  });
});
