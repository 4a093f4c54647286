import { fetchCancelBody } from "../host/http";
import type { HostTransport } from "../host/transport";

/**
 * The host's side of one response body: all that closing it needs, and
 * nothing that reaches the page's stream over it, so that what watches the
 * stream cannot keep it alive.
 */
export interface HostBody {
  readonly rid: number;
  /** The transport that gave the resource id: every command about it goes there. */
  readonly transport: HostTransport;
  /** Closed by the host at the end marker, or by the page's cancel. */
  closed: boolean;
  /** Runs once when the body closes, however it closes: lets go of what watched it. */
  onClose?: () => void;
}

/**
 * A browser releases the connection of a fetch whose body nothing can read
 * any more. The host cannot see the page's garbage, so the page's collector
 * tells it: when it takes the source of a body stream that is still open, the
 * host body is cancelled, which closes its resource id.
 */
const unreadable = new FinalizationRegistry<HostBody>(cancelHostBody);

export function openHostBody(rid: number, transport: HostTransport): HostBody {
  return { rid, transport, closed: false };
}

/**
 * Cancels `body` in the host if the collector takes `source` while the body
 * is open. `source` is the plain object a body stream runs on: the stream
 * keeps it for as long as anyone can read the stream, whatever script did
 * with the Response (kept it, took `response.body` by any road, holds a
 * reader, cloned it, whose tee reads the stream, or has a read under way).
 * The stream itself is no such witness: the browser may drop the script
 * object of a stream that only its Response or a reader holds, and make a
 * new one when asked, while the stream lives on.
 */
export function cancelWhenCollected(source: object, body: HostBody): void {
  unreadable.register(source, body, body);
}

/** Marks `body` closed (the host has closed it, or is told to); false if it already was. */
export function markClosed(body: HostBody): boolean {
  if (body.closed) return false;
  body.closed = true;
  unreadable.unregister(body);
  body.onClose?.();
  body.onClose = undefined;
  return true;
}

/** Closes `body` in the host, once. */
export function cancelHostBody(body: HostBody): void {
  // The page has given the body up; a failure to close it changes nothing here.
  if (markClosed(body)) fetchCancelBody(body.rid, body.transport).catch(() => {});
}
