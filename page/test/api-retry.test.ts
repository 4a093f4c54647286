import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { HTTPError, TimeoutError, api } from "../src/api";
import { CURRENT_ENVIRONMENT } from "../src/env/environment";
import { fakeHttpHost, type ScriptedResponse, settle } from "./fake-http-host";
import { installFakeTransport, removeFakeTransport } from "./fake-transport";

const BASE = CURRENT_ENVIRONMENT.apiUrl;
// A Monday, on a whole second, so that dates and Unix times in headers are exact.
const NOW = Date.UTC(2026, 2, 2, 10, 0, 0);
const unixSecondsFromNow = (seconds: number) => String(NOW / 1000 + seconds);

let transport: ReturnType<typeof installFakeTransport>;

beforeEach(() => {
  vi.useFakeTimers({ now: NOW });
  transport = installFakeTransport();
});

afterEach(() => {
  removeFakeTransport();
  vi.useRealTimers();
});

const status = (code: number, statusText: string, headers: Record<string, string> = {}) =>
  ({ status: code, statusText, headers }) satisfies ScriptedResponse;
const unavailable = (headers?: Record<string, string>) =>
  status(503, "Service Unavailable", headers);
const tooLarge = (headers?: Record<string, string>) => status(413, "Payload Too Large", headers);
const tooMany = (headers?: Record<string, string>) => status(429, "Too Many Requests", headers);
const ok = { status: 200, statusText: "OK", body: ['{"ok":true}'] } satisfies ScriptedResponse;

type Method = "get" | "post" | "put" | "patch" | "delete";

interface RetryCase {
  name: string;
  method?: Method;
  answers: ScriptedResponse[];
  /** Milliseconds between consecutive attempts. */
  gaps: number[];
  /** The final status the call ends with: 200 resolves, anything else is an HTTPError. */
  ends: number;
}

const retryCases: RetryCase[] = [
  {
    name: "503 with Retry-After 2, then 503 without it, then 503",
    answers: [unavailable({ "retry-after": "2" }), unavailable(), unavailable()],
    gaps: [2000, 600],
    ends: 503,
  },
  {
    name: "500 three times",
    answers: [
      status(500, "Internal Server Error"),
      status(502, "Bad Gateway"),
      status(504, "Gateway Timeout"),
    ],
    gaps: [300, 600],
    ends: 504,
  },
  {
    name: "408 then success",
    answers: [status(408, "Request Timeout"), ok],
    gaps: [300],
    ends: 200,
  },
  {
    name: "a POST answered 503",
    method: "post",
    answers: [unavailable({ "retry-after": "1" })],
    gaps: [],
    ends: 503,
  },
  { name: "a PATCH answered 503", method: "patch", answers: [unavailable()], gaps: [], ends: 503 },
  {
    name: "a PUT answered 503",
    method: "put",
    answers: [unavailable(), ok],
    gaps: [300],
    ends: 200,
  },
  {
    name: "a DELETE answered 429",
    method: "delete",
    answers: [tooMany(), ok],
    gaps: [300],
    ends: 200,
  },
  { name: "413 without a delay header", answers: [tooLarge()], gaps: [], ends: 413 },
  {
    name: "413 with Retry-After 1",
    answers: [tooLarge({ "retry-after": "1" }), ok],
    gaps: [1000],
    ends: 200,
  },
  {
    name: "413 with an unreadable delay",
    answers: [tooLarge({ "retry-after": "soon" }), ok],
    gaps: [300],
    ends: 200,
  },
  { name: "404", answers: [status(404, "Not Found")], gaps: [], ends: 404 },
  { name: "501", answers: [status(501, "Not Implemented")], gaps: [], ends: 501 },
  {
    name: "RateLimit-Reset 30",
    answers: [tooMany({ "ratelimit-reset": "30" }), ok],
    gaps: [30_000],
    ends: 200,
  },
  {
    name: "RateLimit-Reset as a Unix time 10 s ahead",
    answers: [tooMany({ "ratelimit-reset": unixSecondsFromNow(10) }), ok],
    gaps: [10_000],
    ends: 200,
  },
  {
    name: "X-RateLimit-Reset as a Unix time in the past",
    answers: [unavailable({ "x-ratelimit-reset": unixSecondsFromNow(-60) }), ok],
    gaps: [0],
    ends: 200,
  },
  {
    name: "X-RateLimit-Retry-After 4",
    answers: [unavailable({ "x-ratelimit-retry-after": "4" }), ok],
    gaps: [4000],
    ends: 200,
  },
  {
    name: "X-Rate-Limit-Reset 5",
    answers: [unavailable({ "x-rate-limit-reset": "5" }), ok],
    gaps: [5000],
    ends: 200,
  },
  {
    name: "Retry-After before RateLimit-Reset",
    answers: [tooMany({ "ratelimit-reset": "30", "retry-after": "3" }), ok],
    gaps: [3000],
    ends: 200,
  },
  {
    name: "RateLimit-Reset before X-RateLimit-Retry-After",
    answers: [tooMany({ "x-ratelimit-retry-after": "9", "ratelimit-reset": "2" }), ok],
    gaps: [2000],
    ends: 200,
  },
  {
    name: "a delay header on a status that does not honour it",
    answers: [status(500, "Internal Server Error", { "retry-after": "20" }), ok],
    gaps: [300],
    ends: 200,
  },
  {
    name: "Retry-After as an IMF-fixdate 7 s ahead",
    answers: [unavailable({ "retry-after": "Mon, 02 Mar 2026 10:00:07 GMT" }), ok],
    gaps: [7000],
    ends: 200,
  },
  {
    name: "Retry-After as an RFC 850 date 7 s ahead",
    answers: [unavailable({ "retry-after": "Monday, 02-Mar-26 10:00:07 GMT" }), ok],
    gaps: [7000],
    ends: 200,
  },
  {
    name: "Retry-After as an asctime date 7 s ahead",
    answers: [unavailable({ "retry-after": "Mon Mar  2 10:00:07 2026" }), ok],
    gaps: [7000],
    ends: 200,
  },
  {
    name: "Retry-After as a date with second 60",
    answers: [unavailable({ "retry-after": "Mon, 02 Mar 2026 10:00:60 GMT" }), ok],
    gaps: [60_000],
    ends: 200,
  },
  {
    name: "Retry-After as a date in the past",
    answers: [unavailable({ "retry-after": "Mon, 02 Mar 2026 09:00:00 GMT" }), ok],
    gaps: [0],
    ends: 200,
  },
  {
    // Only the "Reset" headers read such values as Unix times.
    name: "Retry-After of more seconds than a timer holds",
    answers: [unavailable({ "retry-after": unixSecondsFromNow(0) }), ok],
    gaps: [2_147_483_647],
    ends: 200,
  },
];

describe("retries", () => {
  test.each(retryCases)("$name", async ({ method = "get", answers, gaps, ends }) => {
    const host = fakeHttpHost(transport, answers);
    const call = settle(
      api[method]("employees", method === "get" ? {} : { json: { id: 1 } }).text(),
    );
    await vi.runAllTimersAsync();
    const { value, error } = await call;

    const times = host.attemptTimes();
    expect(times.slice(1).map((at, i) => at - times[i])).toEqual(gaps);
    // Every attempt sends the request as first built.
    const configs = host.configs();
    for (const config of configs) expect(config).toEqual(configs[0]);
    if (ends === 200) {
      expect(value).toBe('{"ok":true}');
    } else {
      expect(error).toBeInstanceOf(HTTPError);
      expect((error as HTTPError).response.status).toBe(ends);
    }
  });

  test("the final HTTPError names the status, its text, the method and the address", async () => {
    fakeHttpHost(transport, [unavailable({ "retry-after": "2" }), unavailable(), unavailable()]);
    const call = settle(api.get("employees", { searchParams: { page: 2 } }));
    await vi.runAllTimersAsync();
    const error = (await call).error as HTTPError;
    expect(error.message).toBe(
      `Request failed with status code 503 Service Unavailable: GET ${BASE}/employees?page=2`,
    );
    expect(error.response.status).toBe(503);
    expect(error.request.url).toBe(`${BASE}/employees?page=2`);
    expect(error.options.method).toBe("GET");
  });

  test("without a status text, the message still names the status", async () => {
    fakeHttpHost(transport, [status(599, "")]);
    const error = (await settle(api.get("x"))).error as HTTPError;
    expect(error.message).toBe(`Request failed with status code 599: GET ${BASE}/x`);
  });

  test("a caller's abort signal ends the wait between attempts with its reason", async () => {
    const host = fakeHttpHost(transport, [unavailable({ "retry-after": "10" }), ok]);
    const controller = new AbortController();
    const call = settle(api.get("employees", { signal: controller.signal }));
    await vi.advanceTimersByTimeAsync(5000);
    controller.abort("left the page");
    await vi.runAllTimersAsync();
    expect((await call).error).toBe("left the page");
    expect(host.configs()).toHaveLength(1);
  });

  test("a different retry policy per request", async () => {
    const host = fakeHttpHost(transport, [unavailable(), unavailable()]);
    const call = settle(api.get("employees", { retry: 0 }));
    await vi.runAllTimersAsync();
    expect(((await call).error as HTTPError).response.status).toBe(503);
    expect(host.configs()).toHaveLength(1);
  });
});

describe("time-out", () => {
  test("headers after 16 s give TimeoutError after 15 s, cancel the request in the host and are not retried", async () => {
    const host = fakeHttpHost(transport, [{ headAfterMs: 16_000 }, ok]);
    const call = settle(api.get("employees"));
    await vi.advanceTimersByTimeAsync(14_999);
    expect(host.named("fetch_cancel")).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    const { error } = await call;
    expect(error).toBeInstanceOf(TimeoutError);
    expect((error as TimeoutError).message).toBe(`Request timed out: GET ${BASE}/employees`);
    expect(host.named("fetch_cancel").map((c) => c.args)).toEqual([{ rid: 1 }]);
    expect(host.named("fetch_cancel")[0].at - NOW).toBe(15_000);
    await vi.runAllTimersAsync();
    expect(host.configs()).toHaveLength(1);
  });

  test("a different time-out per request", async () => {
    fakeHttpHost(transport, [{ headAfterMs: 16_000 }]);
    const call = settle(api.get("employees", { timeout: 20_000 }));
    await vi.runAllTimersAsync();
    expect((await call).value?.status).toBe(200);
  });

  test("a time-out above 2,147,483,647 ms is refused with a range error before anything is sent", async () => {
    const host = fakeHttpHost(transport, [ok]);
    const { error } = await settle(api.get("employees", { timeout: 2_147_483_648 }));
    expect(error).toBeInstanceOf(RangeError);
    expect(host.calls).toHaveLength(0);
  });
});

describe("host failures", () => {
  const failures: [string, ScriptedResponse, string[]][] = [
    [
      "a scope refusal",
      { refuse: "url not allowed on the configured scope: https://elsewhere.example/x" },
      ["fetch"],
    ],
    [
      "a connection failure",
      { sendError: `error sending request for url (${BASE}/x)` },
      ["fetch", "fetch_send"],
    ],
  ];

  test.each(failures)(
    "%s reaches the caller as the host's text, at once and without retry",
    async (_name, answer, commands) => {
      const host = fakeHttpHost(transport, [answer, ok, ok]);
      const url = answer.refuse ? "https://elsewhere.example/x" : "x";
      const outcome = settle(api.get(url));
      await vi.advanceTimersByTimeAsync(0);
      const { error } = await outcome;
      expect(error).toBe(answer.refuse ?? answer.sendError);
      await vi.runAllTimersAsync();
      expect(host.calls.map((call) => call.command)).toEqual(
        commands.map((command) => `plugin:http|${command}`),
      );
    },
  );

  test("no host: the page's own error, not retried", async () => {
    removeFakeTransport();
    const { error } = await settle(api.get("x"));
    expect((error as Error).name).toBe("HostUnavailableError");
  });
});
