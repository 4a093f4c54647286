// Runs the injected transport script where the web process's module has
// given it its function, against a stand-in for that function and for fetch:
// which calls take which road, what the module is handed, and how its replies
// resolve. Usage: node harness.mjs transport.js
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { test } from "node:test";

const GLOBAL = "__ivzSharedBytes";
const KEY = "k".repeat(64);
const fetched = [];
const calls = []; // what the module was handed, and how to answer it
globalThis.window = globalThis;
globalThis.fetch = async (url) => {
  fetched.push(decodeURIComponent(url.slice("ipc://localhost/".length)));
  return new Response("null", { headers: { "Content-Type": "application/json" } });
};
Object.defineProperty(window, GLOBAL, {
  configurable: true,
  value: (command, key, type, text, slices, done, into) =>
    calls.push({ command, key, type, text, slices, done, into }),
});
(0, eval)(readFileSync(process.argv[2], "utf8"));
const ivz = window.__ivz;

const bytes = (...values) => new Uint8Array(values);
const lastCall = () => calls.at(-1);

test("the script takes the module's function off the window before page script runs", () => {
  assert.equal(GLOBAL in window, false);
});

test("calls with bytes and calls that allow a pushed reply take the module's road", async () => {
  const cases = [
    {
      name: "a typed array member",
      args: { clientConfig: { method: "POST", data: bytes(1, 2, 3) } },
      type: "application/x-ivz-args-with-bytes",
      text: '[3]\n{"clientConfig":{"method":"POST","data":{"__ivz_bytes__":0}}}\n',
      slices: [[1, 2, 3]],
    },
    {
      name: "two binary members, a view of part of a buffer among them",
      args: { a: new Uint8Array([9, 8, 7, 6]).subarray(1, 3), b: [new ArrayBuffer(2)] },
      type: "application/x-ivz-args-with-bytes",
      text: '[2,2]\n{"a":{"__ivz_bytes__":0},"b":[{"__ivz_bytes__":1}]}\n',
      slices: [[8, 7], [0, 0]],
    },
    {
      name: "raw bytes as the whole argument",
      args: bytes(5, 0, 5),
      type: "application/octet-stream",
      text: "",
      slices: [[5, 0, 5]],
    },
    {
      name: "a body read that allows a push",
      args: { rid: 4 },
      options: { pushBytes: true },
      type: "application/json",
      text: '{"rid":4}',
      slices: [],
    },
  ];
  for (const c of cases) {
    const reply = ivz.invoke("plugin:http|fetch", c.args, c.options);
    const call = lastCall();
    assert.equal(call.command, "plugin:http|fetch", c.name);
    assert.equal(call.key, KEY, c.name);
    assert.equal(call.type, c.type, c.name);
    assert.equal(call.text, c.text, c.name);
    assert.deepEqual(call.slices.map((slice) => [...slice]), c.slices, c.name);
    assert.ok(call.slices.every((slice) => slice instanceof Uint8Array), c.name);
    call.done(200, "application/json", "", "7");
    assert.equal(await reply, 7, c.name);
  }
  assert.deepEqual(fetched, [], "nothing went through ipc:");
});

test("calls without bytes keep the ipc: road", async () => {
  const before = calls.length;
  await ivz.invoke("plugin:app|version");
  await ivz.invoke("plugin:http|fetch", { clientConfig: { method: "POST", data: [1, 2] } });
  assert.deepEqual(fetched.splice(0), ["plugin:app|version", "plugin:http|fetch"]);
  assert.equal(calls.length, before);
});

test("the module's replies resolve and reject as the ipc: answers do", async () => {
  const buffer = new ArrayBuffer(3);
  const cases = [
    { name: "bytes", reply: [200, "application/octet-stream", "", buffer], resolves: buffer },
    { name: "JSON", reply: [200, "application/json", "", '{"rid":2}'], resolves: { rid: 2 } },
    { name: "an error", reply: [400, "text/plain; charset=utf-8", "", "Command x not allowed by ACL"], rejects: "Command x not allowed by ACL" },
    { name: "no reply came", reply: [0, "", "", "The host's reply did not reach the page"], rejects: "The host's reply did not reach the page" },
  ];
  for (const c of cases) {
    const reply = ivz.invoke("plugin:http|fetch_read_body", { rid: 1 }, { pushBytes: true });
    lastCall().done(...c.reply);
    if (c.rejects) await assert.rejects(reply, (error) => error === c.rejects, c.name);
    else if (c.resolves instanceof ArrayBuffer) assert.equal(await reply, c.resolves, c.name);
    else assert.deepEqual(await reply, c.resolves, c.name);
  }
});

test("a byte reply the module wrote into the page's bytes resolves with a view of them", async () => {
  const into = new Uint8Array(new ArrayBuffer(16), 4, 8);
  const reply = ivz.invoke("plugin:http|fetch_read_body", { rid: 1 }, { pushBytes: true, into });
  assert.equal(lastCall().into, into);
  into.set([7, 7, 0]);
  lastCall().done(200, "application/octet-stream", "", 3);
  const view = await reply;
  assert.equal(view.buffer, into.buffer);
  assert.deepEqual([view.byteOffset, [...view]], [4, [7, 7, 0]]);
});

test("only a Uint8Array is offered to be written into", async () => {
  for (const into of [new ArrayBuffer(8), new Uint16Array(4), [0, 0]]) {
    const reply = ivz.invoke("plugin:http|fetch_read_body", { rid: 1 }, { pushBytes: true, into });
    assert.equal(lastCall().into, undefined);
    const buffer = new ArrayBuffer(2);
    lastCall().done(200, "application/octet-stream", "", buffer);
    assert.equal(await reply, buffer);
  }
});

test("a reply waits for the channel messages its command sent before it", async () => {
  const order = [];
  const channel = ivz.registerChannel((message) => order.push(message));
  const reply = ivz
    .invoke("plugin:updater|download", { onEvent: `__CHANNEL__:${channel}`, data: bytes(1) })
    .then((value) => order.push(value));
  lastCall().done(200, "application/json", `${channel}=2`, '"done"');
  await new Promise((resolve) => setTimeout(resolve, 5));
  assert.deepEqual(order, [], "the reply waits for both messages");
  ivz.deliver(channel, 1, "second");
  ivz.deliver(channel, 0, "first");
  await reply;
  assert.deepEqual(order, ["first", "second", "done"]);
  ivz.unregisterChannel(channel);
});
