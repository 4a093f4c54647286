import type { FetchResponse } from "../host/http";
import { bodyStream } from "./body-stream";

/**
 * Statuses whose response has no body. For these and for HEAD the host keeps
 * no body resource id (`rid` 0), so there is nothing to read or close.
 */
const NULL_BODY_STATUSES = new Set([101, 103, 204, 205, 304]);

/** The statuses a Response can be constructed with. */
const constructible = (status: number) => status >= 200 && status <= 599;

/** The page's Response for the host's response head; the body is read through the host on demand. */
export function bridgeResponse(head: FetchResponse, method: string, signal: AbortSignal): Response {
  const hasBody = !NULL_BODY_STATUSES.has(head.status) && method !== "HEAD";
  const body = hasBody ? bodyStream(head.rid, signal) : null;
  const response = new Response(body, {
    // Any other status (1xx, 600–999) is set on the instance below.
    status: constructible(head.status) ? head.status : 200,
    statusText: head.statusText,
    headers: head.headers,
  });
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
