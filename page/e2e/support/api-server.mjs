// A loopback API server for the browser suite's measurements and the
// end-to-end suite: HTTPS when given a key and certificate, plain HTTP
// otherwise. Answers:
//   GET /             an empty document, so that a browser page can fetch
//                     from this origin without crossing origins
//   GET /big.json     a JSON body of exactly `bigBytes` bytes (5 MiB by
//                     default), sent in 64 KiB writes
//   any path of `routes`, by its handler (request, response, body)
// Every request is recorded in `requests` ({method, url, headers, body}),
// the body as the bytes that arrived.
import { createServer as createHttpServer } from "node:http";
import { createServer as createHttpsServer } from "node:https";

export const FIVE_MIB = 5 * 1024 * 1024;

// A list of employee records, padded with trailing white space (valid JSON)
// to exactly `bytes` bytes. The same bytes for every reader being compared.
export function bigJsonBody(bytes = FIVE_MIB) {
  const records = [];
  let length = 2;
  for (let id = 1; ; id++) {
    const record = JSON.stringify({
      id,
      name: `Employé ${id}`,
      email: `employe.${id}@varnholt.example`,
      department: ["Ventes", "Stock", "Compta"][id % 3],
      active: id % 7 !== 0,
      salary: 2000 + (id % 1000) * 1.5,
    });
    const size = Buffer.byteLength(record) + (records.length > 0 ? 1 : 0);
    if (length + size > bytes) break;
    records.push(record);
    length += size;
  }
  const text = `[${records.join(",")}]`;
  return Buffer.concat([Buffer.from(text), Buffer.alloc(bytes - length, " ")]);
}

const CHUNK = 64 * 1024;

// `tls`: { key, cert } (PEM) for HTTPS. `port` 0 picks a free one.
export async function startApiServer({ tls, port = 0, bigBytes = FIVE_MIB, routes = {} } = {}) {
  const big = bigJsonBody(bigBytes);
  const requests = [];
  const handler = async (request, response) => {
    const chunks = [];
    for await (const chunk of request) chunks.push(chunk);
    const body = Buffer.concat(chunks);
    requests.push({ method: request.method, url: request.url, headers: request.headers, body });
    const path = (request.url ?? "/").split("?")[0];
    if (Object.hasOwn(routes, path)) {
      await routes[path](request, response, body);
    } else if (path === "/") {
      response
        .writeHead(200, { "Content-Type": "text/html; charset=utf-8" })
        .end("<!doctype html>");
    } else if (path === "/big.json") {
      response.writeHead(200, {
        "Content-Type": "application/json",
        "Content-Length": String(big.length),
      });
      for (let at = 0; at < big.length; at += CHUNK) response.write(big.subarray(at, at + CHUNK));
      response.end();
    } else {
      response.writeHead(404).end();
    }
  };
  const server = tls ? createHttpsServer(tls, handler) : createHttpServer(handler);
  await new Promise((resolve, reject) => {
    server.once("error", reject);
    server.listen(port, "127.0.0.1", resolve);
  });
  const address = server.address();
  const scheme = tls ? "https" : "http";
  return {
    // "localhost" so that the test certificate's name matches.
    origin: `${scheme}://localhost:${address.port}`,
    bigRecords: JSON.parse(big.toString()).length,
    requests,
    close: () =>
      new Promise((resolve) => {
        server.close(() => resolve());
        server.closeAllConnections();
      }),
  };
}
