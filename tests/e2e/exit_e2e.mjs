// The real client (test flavour) closed at moments of its start-up while the
// start-up update check is held open by the server: before the TLS handshake
// is answered, or after the request, with no answer. Every run must end with
// status 0, its cookie file written by the exit save. Run under an X server.
//   node exit_e2e.mjs <dod-ivoreze> <WebKitWebDriver> <test PKI dir>
import assert from "node:assert/strict";
import { readFileSync, mkdtempSync, rmSync } from "node:fs";
import { createServer as createHttpsServer } from "node:https";
import { createServer as createTcpServer } from "node:net";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { after, test } from "node:test";
import { ClientSession, sleep, waitFor } from "./support/webdriver.mjs";
import { UPDATE_PORT } from "./support/update_server.mjs";

const client = resolve(process.argv[2] ?? "build-test/dod-ivoreze");
const driverBinary = process.argv[3] ?? "/usr/bin/WebKitWebDriver";
const pkiDir = resolve(process.argv[4] ?? "build-test/test-pki");
const work = mkdtempSync(join(tmpdir(), "ivz-exit-"));

after(() => rmSync(work, { recursive: true, force: true }));

// The update address, answering nothing. "handshake": a TCP server that
// accepts and stays silent, so the client's TLS handshake waits; "answer":
// the HTTPS server that takes the request and never answers it. `held` is
// true once the client's check has reached the point it is held at.
async function holdingUpdateServer(kind) {
  const sockets = new Set();
  const holder = { held: false };
  const server =
    kind === "handshake"
      ? createTcpServer((socket) => {
          holder.held = true;
          socket.on("error", () => {});
        })
      : createHttpsServer(
          {
            key: readFileSync(join(pkiDir, "server.key")),
            cert: readFileSync(join(pkiDir, "server.pem")),
          },
          () => (holder.held = true),
        );
  server.on("connection", (socket) => {
    sockets.add(socket);
    socket.on("close", () => sockets.delete(socket));
  });
  await new Promise((done, fail) => {
    server.once("error", fail);
    server.listen(UPDATE_PORT, "127.0.0.1", done);
  });
  // Stops listening at once; the held connections are cut, not waited for.
  holder.close = () => {
    server.close();
    for (const socket of sockets) socket.destroy();
  };
  return holder;
}

// When the window is closed: seconds after the client's window exists (the
// page still loading, the check not yet asked), or after the update check
// has reached the server and is held there.
const MOMENTS = [
  ...[0.2, 0.5, 1.0, 1.5, 2.0].map((delay) => ({ after: "window", delay })),
  ...[0, 0.2, 1.0, 2.0].map((delay) => ({ after: "check held", delay })),
];

for (const kind of ["handshake", "answer"]) {
  const name = `closed at moments of start-up with the update check's ${kind} held: exit status 0 every time`;
  test(name, { timeout: 15 * 60 * 1000 }, async () => {
    const outcomes = [];
    for (const { after: from, delay } of MOMENTS) {
      const server = await holdingUpdateServer(kind);
      const session = await ClientSession.start({
        client,
        driverBinary,
        workDir: work,
        awaitPage: false,
      });
      try {
        if (from === "check held") {
          await waitFor(() => server.held, "the update check to reach the server", {
            timeoutMs: 60000,
            intervalMs: 10,
          });
        }
        const start = performance.now();
        await sleep(delay * 1000);
        const moment = `${delay} s after the ${from}`;
        const held = server.held;
        await session.webdriver("DELETE", `/session/${session.id}/window`).catch(() => {});
        const status = await session.waitForExit(30000);
        const cookies = readFileSync(join(session.dataDirectory, ".cookies"), "utf8");
        const closedAfterStart = ((start - session.startedAt) / 1000 + delay).toFixed(2);
        outcomes.push({ moment, closedAfterStart, held, status, cookies });
      } finally {
        // A client that has exited leaves only its driver to end.
        if (session.exitStatus() === null) {
          await session.close();
        } else {
          session.driver.kill("SIGTERM");
          await session.driverExited;
        }
        server.close();
      }
    }
    console.log(kind, JSON.stringify(outcomes));
    for (const outcome of outcomes) {
      assert.equal(outcome.status, "0", `closed ${outcome.moment}`);
      assert.equal(outcome.cookies, "[]", "the exit save wrote the (empty) jar");
    }
    for (const outcome of outcomes.filter((o) => o.moment.includes("check held"))) {
      assert.ok(outcome.held);
    }
  });
}
