// Runs the injected transport script against a stand-in fetch and checks the
// contract the page's bindings rely on. Usage: node harness.mjs transport.js
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { test } from "node:test";

const requests = [];
const answers = new Map(); // command -> () => Response
globalThis.window = globalThis;
globalThis.fetch = async (url, init) => {
  const command = decodeURIComponent(url.slice("ipc://localhost/".length));
  requests.push({ url, command, init });
  const answer = answers.get(command);
  if (!answer) throw new TypeError("Load failed");
  return answer();
};
// WebKit's JavaScriptCore has it; Node 20 does not.
Uint8Array.fromBase64 ??= (text) => new Uint8Array(Buffer.from(text, "base64"));
(0, eval)(readFileSync(process.argv[2], "utf8"));
const ivz = window.__ivz;

const json = (value, headers = {}) =>
  new Response(JSON.stringify(value), {
    status: 200,
    headers: { "Content-Type": "application/json", ...headers },
  });
const tick = () => new Promise((resolve) => setTimeout(resolve, 5));

test("sends the key, the encoded command and a JSON body; resolves the value", async () => {
  answers.set("plugin:window|set_title", () => json(null));
  assert.equal(await ivz.invoke("plugin:window|set_title", { value: "x" }), null);
  const { url, init } = requests.at(-1);
  assert.equal(url, "ipc://localhost/plugin%3Awindow%7Cset_title");
  assert.equal(init.method, "POST");
  assert.equal(init.headers["Ivz-Key"], "k".repeat(64));
  assert.equal(init.headers["Content-Type"], "application/json");
  assert.equal(init.body, '{"value":"x"}');
});

test("empty arguments travel as no body, which the host reads as {}", async () => {
  answers.set("plugin:app|version", () => json("1.0.3"));
  for (const args of [undefined, {}, null, { absent: undefined }]) {
    assert.equal(await ivz.invoke("plugin:app|version", args), "1.0.3");
    const { init } = requests.at(-1);
    assert.equal(init.method, "POST");
    assert.equal(init.headers["Ivz-Key"], "k".repeat(64), "the key still goes");
    assert.equal(init.body, undefined, JSON.stringify(args));
    assert.equal(init.headers["Content-Type"], undefined);
  }
  // An empty array is an argument, not the absence of one.
  await ivz.invoke("plugin:app|version", []);
  assert.equal(requests.at(-1).init.body, "[]");
});

test("sends typed arrays as raw bytes and resolves byte replies as an ArrayBuffer", async () => {
  answers.set("plugin:http|fetch_read_body", () =>
    new Response(new Uint8Array([1, 2, 3]), {
      headers: { "Content-Type": "application/octet-stream" },
    }),
  );
  const value = await ivz.invoke("plugin:http|fetch_read_body", new Uint8Array([9, 8]));
  assert.ok(value instanceof ArrayBuffer);
  assert.deepEqual([...new Uint8Array(value)], [1, 2, 3]);
  const { init } = requests.at(-1);
  assert.equal(init.headers["Content-Type"], "application/octet-stream");
  assert.deepEqual([...init.body], [9, 8]);
});

test("a call that allows a push resolves with the piece the host pushed before answering", async () => {
  const pushed = () => new Response(null, { headers: { "Content-Type": "application/vnd.ivz.pushed" } });
  answers.set("plugin:http|fetch_read_body", () => {
    ivz.takePiece(Number(requests.at(-1).init.headers["Ivz-Push"]), Buffer.from([7, 0]).toString("base64"));
    return pushed();
  });
  const value = await ivz.invoke("plugin:http|fetch_read_body", { rid: 1 }, { pushBytes: true });
  assert.ok(value instanceof ArrayBuffer);
  assert.deepEqual([...new Uint8Array(value)], [7, 0]);
  const first = Number(requests.at(-1).init.headers["Ivz-Push"]);
  await ivz.invoke("plugin:http|fetch_read_body", { rid: 1 }, { pushBytes: true });
  assert.ok(Number(requests.at(-1).init.headers["Ivz-Push"]) > first, "each call its own piece");

  // The host may still answer with the body (a short reply), and a call that
  // did not ask names no piece.
  answers.set("plugin:http|fetch_read_body", () =>
    new Response(new Uint8Array([1]), { headers: { "Content-Type": "application/octet-stream" } }),
  );
  assert.deepEqual([...new Uint8Array(await ivz.invoke("plugin:http|fetch_read_body", { rid: 1 }, { pushBytes: true }))], [1]);
  await ivz.invoke("plugin:http|fetch_read_body", { rid: 1 });
  assert.equal(requests.at(-1).init.headers["Ivz-Push"], undefined);

  // An answer that names a piece the page never got is an error, not a hang.
  answers.set("plugin:http|fetch_read_body", pushed);
  await assert.rejects(
    ivz.invoke("plugin:http|fetch_read_body", { rid: 1 }, { pushBytes: true }),
    (error) => error === "The host's reply did not reach the page",
  );
});

// Splits a body of the byte frame: the lengths line, the arguments line, the
// slices after them.
const unframe = (body) => {
  const first = body.indexOf(10);
  const second = body.indexOf(10, first + 1);
  const text = (from, to) => new TextDecoder().decode(body.subarray(from, to));
  const lengths = JSON.parse(text(0, first));
  const args = JSON.parse(text(first + 1, second));
  let at = second + 1;
  const slices = lengths.map((length) => [...body.subarray(at, (at += length))]);
  assert.equal(at, body.length, "the slices fill the rest of the body");
  return { lengths, args, slices };
};

test("sends binary members as raw bytes beside the JSON, each named by a placeholder", async () => {
  answers.set("plugin:http|fetch", () => json(7));
  const backing = new Uint8Array([0, 1, 2, 10, 255, 5]);
  const cases = [
    {
      name: "a Uint8Array",
      args: { clientConfig: { method: "POST", data: new Uint8Array([104, 10, 0, 255]) } },
      sent: { clientConfig: { method: "POST", data: { __ivz_bytes__: 0 } } },
      slices: [[104, 10, 0, 255]],
    },
    {
      name: "an ArrayBuffer and a view into a larger buffer",
      args: { a: new Uint8Array([9]).buffer, b: backing.subarray(2, 5), n: [1, 2] },
      sent: { a: { __ivz_bytes__: 0 }, b: { __ivz_bytes__: 1 }, n: [1, 2] },
      slices: [[9], [2, 10, 255]],
    },
    {
      name: "an empty slice and another typed array",
      args: { e: new Uint8Array(0), w: new Uint16Array([0x0102]) },
      sent: { e: { __ivz_bytes__: 0 }, w: { __ivz_bytes__: 1 } },
      slices: [[], [2, 1]],
    },
  ];
  for (const c of cases) {
    assert.equal(await ivz.invoke("plugin:http|fetch", c.args), 7, c.name);
    const { init } = requests.at(-1);
    assert.equal(init.headers["Content-Type"], "application/x-ivz-args-with-bytes", c.name);
    assert.equal(init.headers["Ivz-Key"], "k".repeat(64), c.name);
    assert.ok(init.body instanceof Uint8Array, c.name);
    const { lengths, args, slices } = unframe(init.body);
    assert.deepEqual(args, c.sent, c.name);
    assert.deepEqual(slices, c.slices, c.name);
    assert.deepEqual(lengths, c.slices.map((slice) => slice.length), c.name);
  }
});

test("rejects with the plain error text", async () => {
  answers.set("plugin:window|set_title", () =>
    new Response("Command plugin:window|set_title not allowed by ACL", { status: 400 }),
  );
  await assert.rejects(ivz.invoke("plugin:window|set_title", { value: "x" }), (error) => {
    assert.equal(error, "Command plugin:window|set_title not allowed by ACL");
    return true;
  });
  await assert.rejects(ivz.invoke("plugin:unanswered|x"), (error) => error === "Load failed");
});

test("hands channel messages over in index order and resolves the reply after them", async () => {
  const seen = [];
  const id = ivz.registerChannel((message) => seen.push(message));
  const channelArg = `__CHANNEL__:${id}`;
  answers.set("plugin:updater|download_and_install", () =>
    json(null, { "Ivz-Channels": `${id}=3` }),
  );
  let resolved = false;
  const call = ivz
    .invoke("plugin:updater|download_and_install", { rid: 1, onEvent: channelArg })
    .then((value) => {
      resolved = true;
      return value;
    });
  assert.equal(JSON.parse(requests.at(-1).init.body).onEvent, channelArg);
  await tick();
  assert.equal(resolved, false, "the reply must wait for the messages sent before it");
  ivz.deliver(id, 2, "third");
  ivz.deliver(id, 0, "first");
  await tick();
  assert.deepEqual(seen, ["first"]);
  assert.equal(resolved, false);
  ivz.deliver(id, 1, "second");
  assert.equal(await call, null);
  assert.deepEqual(seen, ["first", "second", "third"]);
  ivz.deliver(id, 3, "later");
  assert.deepEqual(seen, ["first", "second", "third", "later"]);
});

test("an error reply also waits for the messages, and unregistering releases waiters", async () => {
  const seen = [];
  const id = ivz.registerChannel((message) => seen.push(message));
  answers.set("plugin:updater|download", () =>
    new Response("boom", { status: 400, headers: { "Ivz-Channels": `${id}=1` } }),
  );
  const call = ivz.invoke("plugin:updater|download", { rid: 1, onEvent: `__CHANNEL__:${id}` });
  await tick();
  ivz.deliver(id, 0, "Started");
  await assert.rejects(call, (error) => error === "boom");
  assert.deepEqual(seen, ["Started"]);

  const other = ivz.registerChannel(() => {});
  answers.set("plugin:updater|check", () => json(1, { "Ivz-Channels": `${other}=2` }));
  const pending = ivz.invoke("plugin:updater|check", { onEvent: `__CHANNEL__:${other}` });
  await tick();
  ivz.unregisterChannel(other);
  assert.equal(await pending, 1);
});

test("a throwing listener does not stop later messages, and its error is rethrown", () => {
  const seen = [];
  const id = ivz.registerChannel((message) => {
    seen.push(message);
    if (message === 0) throw new Error("listener failed");
  });
  const realSetTimeout = globalThis.setTimeout;
  const deferred = [];
  globalThis.setTimeout = (callback) => deferred.push(callback);
  try {
    ivz.deliver(id, 0, 0);
    ivz.deliver(id, 1, 1);
  } finally {
    globalThis.setTimeout = realSetTimeout;
  }
  assert.deepEqual(seen, [0, 1]);
  assert.equal(deferred.length, 1);
  assert.throws(deferred[0], /listener failed/);
});

test("the transport object cannot be replaced", () => {
  assert.throws(() => {
    "use strict";
    window.__ivz = {};
  });
  assert.ok(Object.isFrozen(window.__ivz));
  assert.deepEqual(Object.keys(window.__ivz).sort(), [
    "deliver",
    "invoke",
    "registerChannel",
    "takePiece",
    "unregisterChannel",
  ]);
});
