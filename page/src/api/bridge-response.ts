import type { FetchResponse } from "../host/http";
import { BodyJoin, announcedLength } from "./body-join";
import { bodyStream, type PieceTarget } from "./body-stream";

/**
 * Statuses whose response has no body. For these and for HEAD the host keeps
 * no body resource id (`rid` 0), so there is nothing to read or close.
 */
const NULL_BODY_STATUSES = new Set([101, 103, 204, 205, 304]);

/** The statuses a Response can be constructed with. */
const constructible = (status: number) => status >= 200 && status <= 599;

/**
 * Reads a whole body and joins its pieces into one buffer: what WebKit's
 * own `arrayBuffer()` gives for a script stream, at a fraction of its cost (it
 * copies every piece twice; docs/performance.md, "Bulk bytes through the API
 * client"). It fails as WebKit's does: a used or locked body, and a stream
 * that fails with any reason, give a TypeError of the same text.
 */
export async function readWholeBody(
  response: Response,
  target?: PieceTarget,
): Promise<Uint8Array<ArrayBuffer>> {
  const body = response.body;
  if (body === null) return new Uint8Array(0);
  if (response.bodyUsed || body.locked) throw new TypeError("Body is disturbed or locked");
  const reader = body.getReader();
  const join = new BodyJoin(announcedLength(response));
  if (target) target.room = () => join.room();
  try {
    for (;;) {
      const { value, done } = await reader.read();
      if (done) break;
      join.add(value);
    }
  } catch (reason) {
    throw new TypeError(String(reason));
  } finally {
    if (target) target.room = undefined;
  }
  return join.whole();
}

/** A bridged response: a Response whose whole-body reads gather the host's pieces themselves. */
class BridgeResponse extends Response {
  constructor(
    body: ReadableStream<Uint8Array> | null,
    init: ResponseInit,
    private readonly pieces: PieceTarget,
  ) {
    super(body, init);
  }

  override async arrayBuffer(): Promise<ArrayBuffer> {
    return (await readWholeBody(this, this.pieces)).buffer;
  }

  override bytes(): Promise<Uint8Array<ArrayBuffer>> {
    return readWholeBody(this, this.pieces);
  }
}

/** The page's Response for the host's response head; the body is read through the host on demand. */
export function bridgeResponse(head: FetchResponse, method: string, signal: AbortSignal): Response {
  const hasBody = !NULL_BODY_STATUSES.has(head.status) && method !== "HEAD";
  const pieces: PieceTarget = {};
  const body = hasBody ? bodyStream(head.rid, signal, pieces) : null;
  const response = new BridgeResponse(
    body,
    {
      // Any other status (1xx, 600–999) is set on the instance below.
      status: constructible(head.status) ? head.status : 200,
      statusText: head.statusText,
      headers: head.headers,
    },
    pieces,
  );
  // A constructed Response has no address; it is the final one after redirects.
  Object.defineProperty(response, "url", { value: head.url });
  if (!constructible(head.status)) {
    Object.defineProperties(response, {
      status: { value: head.status },
      ok: { value: false },
    });
  }
  return response;
}
