// A server's answer to an upload: the length and SHA-256 of the bytes that
// arrived, as JSON, for the sender to compare with what it sent.
import { createHash } from "node:crypto";

export function answerWithReceipt(request, response) {
  const hash = createHash("sha256");
  let length = 0;
  request.on("data", (chunk) => {
    hash.update(chunk);
    length += chunk.length;
  });
  request.on("end", () => {
    response.writeHead(200, { "Content-Type": "application/json" });
    response.end(JSON.stringify({ length, sha256: hash.digest("hex") }));
  });
}
