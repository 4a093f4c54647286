import { readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { afterAll, beforeAll, expect, test } from "vitest";
import { FIVE_MIB, startApiServer, type ApiServer } from "./support/api-server.mjs";
import { useBrowser } from "./support/page-suite";

// The reference for the API client's read of a large body: Chromium's own
// fetch reading and parsing the same 5 MiB JSON body from a loopback server.
// The figures are printed, never asserted. HTTPS with the test flavour's
// certificate when IVZ_TEST_PKI_DIR names it, plain HTTP otherwise. When
// IVZ_READ_RECORD names a file, the medians are also written there as JSON,
// for the real client's suite to set its own read beside them.
const RUNS = 7;

let server: ApiServer;
const chromium = useBrowser();

beforeAll(async () => {
  const pki = process.env.IVZ_TEST_PKI_DIR;
  const tls = pki
    ? { key: readFileSync(join(pki, "server.key")), cert: readFileSync(join(pki, "server.pem")) }
    : undefined;
  server = await startApiServer({ tls });
});

afterAll(async () => {
  await server?.close();
});

test("Chromium's own fetch reads a 5 MiB JSON body (time printed)", async () => {
  const context = await chromium.browser.newContext({ ignoreHTTPSErrors: true });
  const page = await context.newPage();
  await page.goto(`${server.origin}/`);
  // Read as the API client reads a JSON body: the text, then JSON.parse.
  const runs = await page.evaluate(async (count) => {
    const phases: { head: number; body: number; parse: number }[] = [];
    let records = 0;
    // The first read warms the connection and the parser up; it is not counted.
    for (let run = 0; run <= count; run++) {
      const start = performance.now();
      const response = await fetch("/big.json", { cache: "no-store" });
      const headAt = performance.now();
      const text = await response.text();
      const bodyAt = performance.now();
      records = (JSON.parse(text) as unknown[]).length;
      const parsedAt = performance.now();
      if (run > 0) {
        phases.push({ head: headAt - start, body: bodyAt - headAt, parse: parsedAt - bodyAt });
      }
    }
    return { phases, records };
  }, RUNS);
  await context.close();

  expect(runs.records).toBe(server.bigRecords);
  expect(server.requests.filter((r) => r.url === "/big.json")).toHaveLength(RUNS + 1);
  const median = (values: number[]) => [...values].sort((a, b) => a - b)[values.length >> 1];
  const of = (pick: (p: (typeof runs.phases)[number]) => number) =>
    median(runs.phases.map(pick)).toFixed(1);
  const scheme = new URL(server.origin).protocol.slice(0, -1);
  const record = process.env.IVZ_READ_RECORD;
  if (record) {
    const ms = (pick: (p: (typeof runs.phases)[number]) => number) => median(runs.phases.map(pick));
    writeFileSync(
      record,
      JSON.stringify({
        scheme,
        total: ms((p) => p.head + p.body + p.parse),
        head: ms((p) => p.head),
        body: ms((p) => p.body),
        parse: ms((p) => p.parse),
      }),
    );
  }
  console.log(
    `chromium fetch of a ${FIVE_MIB}-byte JSON body over ${scheme} loopback, median of ${RUNS} ` +
      `runs after one warm-up: ${of((p) => p.head + p.body + p.parse)} ms from fetch to parsed data ` +
      `(head ${of((p) => p.head)} ms, body ${of((p) => p.body)} ms, JSON.parse ${of((p) => p.parse)} ms)`,
  );
});
