import type { StandardSchemaV1 } from "ky";
import {
  afterEach,
  beforeEach,
  describe,
  expect,
  expectTypeOf,
  onTestFinished,
  test,
  vi,
} from "vitest";
import {
  HTTPError,
  SchemaValidationError,
  TimeoutError,
  api,
  bridgeFetch,
  createApiClient,
} from "../src/api";
import { CURRENT_ENVIRONMENT } from "../src/env/environment";
import { fakeHttpHost, type ScriptedResponse, settle } from "./fake-http-host";
import { installFakeTransport, removeFakeTransport } from "./fake-transport";

const BASE = CURRENT_ENVIRONMENT.apiUrl;

let transport: ReturnType<typeof installFakeTransport>;

beforeEach(() => {
  transport = installFakeTransport();
});

afterEach(() => {
  removeFakeTransport();
  vi.useRealTimers();
});

const decode = (bytes: Uint8Array | number[] | null) =>
  bytes ? new TextDecoder().decode(new Uint8Array(bytes)) : bytes;

/** A Standard Schema validator, as any validation library offers one. */
interface Employee {
  id: number;
  name: string;
}
const EmployeeList: StandardSchemaV1<unknown, Employee[]> = {
  "~standard": {
    version: 1,
    vendor: "test",
    validate(value) {
      if (!Array.isArray(value)) return { issues: [{ message: "expected a list" }] };
      const issues = value.flatMap((item, index) =>
        typeof item?.id === "number" && typeof item?.name === "string"
          ? []
          : [{ message: "expected an employee", path: [index] }],
      );
      return issues.length > 0 ? { issues } : { value: value as Employee[] };
    },
  },
};

describe("the page's client", () => {
  test("reads validated, typed data through the host", async () => {
    const host = fakeHttpHost(transport, [
      {
        headers: { "content-type": "application/json" },
        body: ['[{"id":1,"na', 'me":"Ada"}]'],
      },
    ]);
    const employees = await api.get("employees").json(EmployeeList);
    expectTypeOf(employees).toEqualTypeOf<Employee[]>();
    expect(employees).toEqual([{ id: 1, name: "Ada" }]);
    expect(host.calls.map((call) => call.command)).toEqual([
      "plugin:http|fetch",
      "plugin:http|fetch_send",
      "plugin:http|fetch_read_body",
      "plugin:http|fetch_read_body",
      "plugin:http|fetch_read_body",
    ]);
    expect(host.configs()).toEqual([
      {
        method: "GET",
        url: `${BASE}/employees`,
        headers: [["accept", "application/json"]],
        data: null,
      },
    ]);
    expect(host.openBodies()).toEqual([]);
  });

  test("a schema rejecting the body gives SchemaValidationError with its issues", async () => {
    fakeHttpHost(transport, [{ body: ['[{"id":"1","name":"Ada"},{"id":2,"name":"Bo"}]'] }]);
    const { error } = await settle(api.get("employees").json(EmployeeList));
    expect(error).toBeInstanceOf(SchemaValidationError);
    expect((error as SchemaValidationError).message).toBe("Response schema validation failed");
    expect((error as SchemaValidationError).issues).toEqual([
      { message: "expected an employee", path: [0] },
    ]);
  });

  test.each([
    ["without a schema, a syntax error", undefined],
    ["with a schema, undefined handed to it", EmployeeList],
  ])("json on an empty body gives %s", async (_name, schema) => {
    fakeHttpHost(transport, [{ body: [] }]);
    const { error } = await settle(api.get("employees").json(schema!));
    if (schema) {
      expect((error as SchemaValidationError).issues).toEqual([{ message: "expected a list" }]);
    } else {
      expect(error).toBeInstanceOf(SyntaxError);
    }
  });

  test("serves as a query function", async () => {
    const { QueryClient } = await import("@tanstack/react-query");
    fakeHttpHost(transport, [{ body: ['[{"id":7,"name":"Cy"}]'] }]);
    const cache = new QueryClient();
    const data = await cache.fetchQuery({
      queryKey: ["employees"],
      queryFn: () => api.get("employees").json(EmployeeList),
    });
    expect(data).toEqual([{ id: 7, name: "Cy" }]);
  });
});

describe("addresses", () => {
  test.each([
    ["a relative path", "employees/3", `${BASE}/employees/3`],
    ["a path with a leading slash", "/employees/3", `${BASE}/employees/3`],
    ["a path with a query", "employees?active=1", `${BASE}/employees?active=1`],
    [
      "an address with a scheme",
      "https://elsewhere.example/x?y=1",
      "https://elsewhere.example/x?y=1",
    ],
    ["a protocol-relative address", "//elsewhere.example/x", "https://elsewhere.example/x"],
  ])("%s", async (_name, input, sent) => {
    const host = fakeHttpHost(transport, [{}]);
    await api.get(input);
    expect(host.configs()[0].url).toBe(sent);
  });

  test.each(["http:elsewhere.example/x", "https:/elsewhere.example/x", " HTTPS:x"])(
    "%s is refused with a type error before anything is sent",
    async (input) => {
      const host = fakeHttpHost(transport, [{}]);
      expect(() => api.get(input)).toThrow(TypeError);
      expect(host.calls).toHaveLength(0);
    },
  );

  test("query parameters are appended; a key given as undefined is removed", async () => {
    const host = fakeHttpHost(transport, [{}]);
    await api.get("employees?page=1&sort=name", {
      searchParams: { page: undefined, q: "é & co", limit: 20 },
    });
    expect(host.configs()[0].url).toBe(`${BASE}/employees?sort=name&q=%C3%A9+%26+co&limit=20`);
  });

  test("another base address", async () => {
    const host = fakeHttpHost(transport, [{}]);
    await createApiClient({ baseUrl: "https://other.test" }).get("/a/b");
    expect(host.configs()[0].url).toBe("https://other.test/a/b");
  });
});

describe("the request sent to the host", () => {
  test("each shortcut sends its method in capitals", async () => {
    const methods = ["get", "post", "put", "patch", "head", "delete", "query"] as const;
    const host = fakeHttpHost(
      transport,
      [...methods, "get"].map(() => ({})),
    );
    for (const method of methods) await api[method]("x");
    await api("x");
    expect(host.configs().map((config) => config.method)).toEqual([
      "GET",
      "POST",
      "PUT",
      "PATCH",
      "HEAD",
      "DELETE",
      "QUERY",
      "GET",
    ]);
  });

  test.each([
    ["a JSON value", { json: { name: "Zoé", n: 1 } }, '{"name":"Zoé","n":1}', "application/json"],
    [
      "a JSON value with the caller's content type",
      { json: [1], headers: { "Content-Type": "application/vnd.erp+json" } },
      "[1]",
      "application/vnd.erp+json",
    ],
    ["a text body", { body: "a=1" }, "a=1", "text/plain;charset=UTF-8"],
    ["raw bytes", { body: new Uint8Array([0, 255, 10]) }, "\u0000\ufffd\n", undefined],
    ["an empty body", { body: "" }, null, "text/plain;charset=UTF-8"],
  ])("%s", async (_name, options, text, contentType) => {
    const host = fakeHttpHost(transport, [{}]);
    await api.post("x", options);
    const config = host.configs()[0];
    expect(decode(config.data)).toBe(text);
    expect(new Map(config.headers).get("content-type")).toBe(contentType);
  });

  test("raw bytes arrive as bytes, not as a list of numbers", async () => {
    const host = fakeHttpHost(transport, [{}]);
    await api.put("x", { body: new Uint8Array([0, 255, 10]) });
    expect(host.configs()[0].data).toEqual(new Uint8Array([0, 255, 10]));
  });

  test.each([
    ["a view into a larger buffer", (whole: Uint8Array) => whole.subarray(1, 4), [1, 2, 3]],
    ["a whole ArrayBuffer", (whole: Uint8Array) => whole.buffer, [9, 1, 2, 3, 9]],
    ["a DataView", (whole: Uint8Array) => new DataView(whole.buffer, 2, 2), [2, 3]],
  ])(
    "%s is handed to the host as the caller's own bytes, on every attempt",
    async (_name, bodyOf, bytes) => {
      const host = fakeHttpHost(transport, [{ status: 503 }, {}]);
      const whole = new Uint8Array([9, 1, 2, 3, 9]);
      const retry = { limit: 1, methods: ["put"], statusCodes: [503], delay: () => 0 };
      await api.put("x", { body: bodyOf(whole) as BodyInit, retry });
      expect(host.configs().map((config) => config.data)).toEqual([
        new Uint8Array(bytes),
        new Uint8Array(bytes),
      ]);
      // What the transport was handed, before the wire: views of the caller's buffer.
      const handed = transport.invoke.mock.calls
        .filter(([command]) => command === "plugin:http|fetch")
        .map(([, args]) => (args as { clientConfig: { data: Uint8Array } }).clientConfig.data);
      expect(handed.map((data) => data.buffer === whole.buffer)).toEqual([true, true]);
    },
  );

  test("a body a hook gives the request wins over the bytes held beside it", async () => {
    const host = fakeHttpHost(transport, [{}]);
    const client = api.extend({
      hooks: {
        beforeRequest: [({ request }) => new Request(request, { body: "from the hook" })],
      },
    });
    await client.post("x", { body: new Uint8Array([1, 2]) });
    expect(decode(host.configs()[0].data)).toBe("from the hook");
  });

  test("headers go as a standard header list: lower case, sorted, one pair per name", async () => {
    const host = fakeHttpHost(transport, [{}]);
    const headers = new Headers([
      ["X-Trace", "1"],
      ["Accept-Language", "fr"],
      ["x-trace", "2"],
      ["Authorization", "Bearer t"],
    ]);
    await api.get("x", { headers });
    expect(host.configs()[0].headers).toEqual([
      ["accept-language", "fr"],
      ["authorization", "Bearer t"],
      ["x-trace", "1, 2"],
    ]);
  });

  test.each([
    ["none given", {}, {}],
    [
      "all four given",
      {
        maxRedirections: 0,
        connectTimeout: 2500,
        proxy: {
          https: { url: "http://proxy.test:3128", basicAuth: { username: "u", password: "p" } },
        },
        danger: { acceptInvalidCerts: false, acceptInvalidHostnames: false },
      },
      {
        maxRedirections: 0,
        connectTimeout: 2500,
        proxy: {
          https: { url: "http://proxy.test:3128", basicAuth: { username: "u", password: "p" } },
        },
        danger: { acceptInvalidCerts: false, acceptInvalidHostnames: false },
      },
    ],
    ["one given", { proxy: { all: "http://proxy.test" } }, { proxy: { all: "http://proxy.test" } }],
    [
      "options only a browser understands",
      {
        credentials: "include",
        mode: "cors",
        cache: "no-store",
        redirect: "error",
        referrer: "",
        keepalive: true,
      },
      {},
    ],
  ] as const)("bridge options: %s", async (_name, options, passed) => {
    const host = fakeHttpHost(transport, [{}]);
    await api.get("x", options as object);
    const { method, url, headers, data, ...rest } = host.configs()[0];
    expect({ method, url, headers, data }).toEqual({
      method: "GET",
      url: `${BASE}/x`,
      headers: [],
      data: null,
    });
    expect(rest).toEqual(passed);
  });
});

describe("the response", () => {
  test("status, status text, final address, headers and body", async () => {
    fakeHttpHost(transport, [
      {
        status: 201,
        statusText: "Created",
        url: `${BASE}/employees/9`,
        headers: [
          ["content-type", "application/json"],
          ["x-id", "9"],
          ["x-id", "10"],
        ],
        body: ["{}"],
      },
    ]);
    const response = await api.post("employees", { json: {} });
    expect(response.status).toBe(201);
    expect(response.statusText).toBe("Created");
    expect(response.ok).toBe(true);
    expect(response.url).toBe(`${BASE}/employees/9`);
    expect(response.headers.get("x-id")).toBe("9, 10");
    expect(await response.json()).toEqual({});
  });

  test("with throwing switched off, an unsuccessful status resolves", async () => {
    const host = fakeHttpHost(transport, [{ status: 503, statusText: "Service Unavailable" }]);
    const response = await api.get("x", { throwHttpErrors: false });
    expect(response.status).toBe(503);
    expect(host.configs()).toHaveLength(1);
  });
});

describe("body readers", () => {
  const readers = [
    ["json", "application/json", '{"a":1}', { a: 1 }],
    ["text", "text/*", "héllo", "héllo"],
    ["arrayBuffer", "*/*", "ab", new Uint8Array([97, 98]).buffer],
    ["blob", "*/*", "ab", "ab"],
    ["bytes", "*/*", "ab", new Uint8Array([97, 98])],
  ] as const;

  test.each(readers)("%s asks for %s and reads the body", async (reader, accept, body, result) => {
    // The page's web views offer bytes(); the test environment may not.
    if (!("bytes" in Response.prototype)) {
      Object.defineProperty(Response.prototype, "bytes", {
        configurable: true,
        async value(this: Response) {
          return new Uint8Array(await this.arrayBuffer());
        },
      });
      onTestFinished(() => void delete (Response.prototype as { bytes?: unknown }).bytes);
    }
    const host = fakeHttpHost(transport, [{ body: [body] }]);
    const read = await api.get("x")[reader]();
    expect(new Map(host.configs()[0].headers).get("accept")).toBe(accept);
    expect(read instanceof Blob ? await read.text() : read).toEqual(result);
  });

  test("formData asks for multipart/form-data", async () => {
    const host = fakeHttpHost(transport, [
      { headers: { "content-type": "application/x-www-form-urlencoded" }, body: ["a=1&b=2"] },
    ]);
    const form = await api.get("x").formData();
    expect(new Map(host.configs()[0].headers).get("accept")).toBe("multipart/form-data");
    expect(form.get("b")).toBe("2");
  });

  test("a reader keeps the caller's Accept", async () => {
    const host = fakeHttpHost(transport, [{ body: ["{}"] }]);
    await api.get("x", { headers: { Accept: "application/vnd.erp.v2+json" } }).json();
    expect(host.configs()[0].headers).toEqual([["accept", "application/vnd.erp.v2+json"]]);
  });

  test("a body that stalls after the head gives TimeoutError within the reader's own window", async () => {
    vi.useFakeTimers();
    const host = fakeHttpHost(transport, [
      { headAfterMs: 10_000, body: ['{"a"'], readHangs: true },
    ]);
    const read = settle(api.get("x").json());
    await vi.advanceTimersByTimeAsync(10_000 + 14_999);
    expect(host.named("fetch_cancel_body")).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    expect((await read).error).toBeInstanceOf(TimeoutError);
    expect(host.named("fetch_cancel_body").map((call) => call.args)).toEqual([{ rid: 2 }]);
  });
});

describe("HTTPError data", () => {
  const cases: [string, ScriptedResponse, unknown][] = [
    [
      "a +json body, parsed",
      {
        headers: { "content-type": "application/problem+json" },
        body: ['{"title":', '"Conflit"}'],
      },
      { title: "Conflit" },
    ],
    [
      "a json body with parameters, parsed",
      { headers: { "content-type": " Application/JSON ; charset=utf-8" }, body: ["[1]"] },
      [1],
    ],
    [
      "a .json subtype, parsed",
      { headers: { "content-type": "application/vnd.erp.json" }, body: ["2"] },
      2,
    ],
    [
      "a -json subtype, parsed",
      { headers: { "content-type": "application/x-json" }, body: ["true"] },
      true,
    ],
    [
      "a subtype merely ending in json, as text",
      { headers: { "content-type": "application/notjson" }, body: ["{}"] },
      "{}",
    ],
    [
      "a text/html body, as text",
      { headers: { "content-type": "text/html" }, body: ["<p>Erreur</p>"] },
      "<p>Erreur</p>",
    ],
    ["no content type, as text", { body: ["plain"] }, "plain"],
    [
      "an empty body, undefined",
      { headers: { "content-type": "application/json" }, body: [] },
      undefined,
    ],
    [
      "malformed JSON, undefined",
      { headers: { "content-type": "application/json" }, body: ["{"] },
      undefined,
    ],
    [
      "a body in its named charset",
      {
        headers: { "content-type": "text/plain; charset=iso-8859-1" },
        body: [new Uint8Array([0x63, 0x61, 0x66, 0xe9])],
      },
      "café",
    ],
    [
      "an unknown charset, as UTF-8",
      {
        headers: { "content-type": "text/plain; charset=x-nothing" },
        body: [new Uint8Array([0x63, 0xc3, 0xa9])],
      },
      "cé",
    ],
    [
      "a body over 10 MiB, undefined",
      {
        headers: { "content-type": "text/plain" },
        body: [new Uint8Array(6 << 20), new Uint8Array(6 << 20), "x"],
      },
      undefined,
    ],
  ];

  test.each(cases)("%s", async (_name, answer, data) => {
    const host = fakeHttpHost(transport, [{ status: 409, statusText: "Conflict", ...answer }]);
    const { error } = await settle(api.put("x", { retry: 0 }));
    expect(error).toBeInstanceOf(HTTPError);
    expect((error as HTTPError).data).toEqual(data);
    // Read to its end, or given up: either way no resource id stays open.
    expect(host.openBodies()).toEqual([]);
  });

  test("a body over 10 MiB is cancelled in the host, without reading on", async () => {
    const host = fakeHttpHost(transport, [
      { status: 500, body: [new Uint8Array(6 << 20), new Uint8Array(6 << 20), "never read"] },
    ]);
    await settle(api.post("x"));
    expect(host.named("fetch_read_body")).toHaveLength(2);
    expect(host.named("fetch_cancel_body").map((call) => call.args)).toEqual([{ rid: 2 }]);
  });

  test("a body that stalls leaves data undefined once the window has passed, and is cancelled", async () => {
    vi.useFakeTimers();
    const host = fakeHttpHost(transport, [{ status: 500, body: ["part"], readHangs: true }]);
    const call = settle(api.post("x"));
    await vi.advanceTimersByTimeAsync(15_000);
    const error = (await call).error as HTTPError;
    expect(error.data).toBeUndefined();
    expect(host.named("fetch_cancel_body")).toHaveLength(1);
  });

  test("the request, the options and the response travel with the error", async () => {
    fakeHttpHost(transport, [{ status: 422, statusText: "Unprocessable Content", body: ["no"] }]);
    const error = (await settle(api.post("employees", { json: {} }))).error as HTTPError;
    expect(error.request.method).toBe("POST");
    expect(error.options.method).toBe("POST");
    expect(error.response.status).toBe(422);
    expect(error.name).toBe("HTTPError");
  });
});

describe("another transport and time-out", () => {
  test("createApiClient takes its own fetch and time-out", async () => {
    vi.useFakeTimers();
    const fetch = vi.fn<typeof bridgeFetch>(() => new Promise(() => {}));
    const client = createApiClient({ baseUrl: "https://other.test", fetch, timeout: 1000 });
    const call = settle(client.get("a"));
    await vi.advanceTimersByTimeAsync(1000);
    expect((await call).error).toBeInstanceOf(TimeoutError);
    expect(fetch).toHaveBeenCalledOnce();
    expect((fetch.mock.calls[0][0] as Request).url).toBe("https://other.test/a");
  });

  test("another fetch finds a binary body in its request", async () => {
    const fetch = vi.fn<typeof bridgeFetch>(
      async (input) => new Response(await (input as Request).text()),
    );
    const client = createApiClient({ baseUrl: "https://other.test", fetch });
    const body = new TextEncoder().encode("in the request");
    expect(await client.post("a", { body }).text()).toBe("in the request");
  });
});
