import { fetchReadBody } from "../host/http";
import { hostTransport } from "../host/transport";
import {
  cancelHostBody,
  cancelWhenCollected,
  markClosed,
  openHostBody,
  type HostBody,
} from "./host-body";

const MORE = 0;
const END = 1;

/**
 * A response body read from the host chunk by chunk, only when the reader
 * wants more. The host's body resource id is closed exactly once: by the host
 * when it sends the end marker, or by `fetch_cancel_body` when the reader
 * cancels, a read fails, `signal` aborts, or the collector finds that
 * nothing can read it any more (`host-body.ts`). The resource id belongs to
 * the transport that gave it, so every command about it goes there.
 */
export function bodyStream(
  rid: number,
  signal: AbortSignal,
  target: PieceTarget = {},
): ReadableStream<Uint8Array> {
  const body = openHostBody(rid, hostTransport());
  const source = new HostBodySource(body, signal, target);
  // The source, not the stream, is watched: see `cancelWhenCollected`.
  cancelWhenCollected(source, body);
  // Nothing is read ahead: the host is asked only when the reader wants more.
  return new ReadableStream(source, { highWaterMark: 0 });
}

/**
 * Where the next piece may be written: a reader that gathers the whole body
 * offers the part of its buffer still empty, and a piece written there is
 * handed over as a view of it, so it is never copied again.
 */
export interface PieceTarget {
  room?: () => Uint8Array | undefined;
}

/**
 * What the stream of one host body runs on. The stream keeps it for as long
 * as anyone can read the stream, which makes it what the collector watches.
 */
class HostBodySource implements UnderlyingDefaultSource<Uint8Array> {
  #controller?: ReadableStreamDefaultController<Uint8Array>;

  constructor(
    private readonly body: HostBody,
    private readonly signal: AbortSignal,
    private readonly target: PieceTarget,
  ) {}

  start(controller: ReadableStreamDefaultController<Uint8Array>): void {
    this.#controller = controller;
    errorOnAbort(this.signal, new WeakRef(this), this.body);
  }

  async pull(controller: ReadableStreamDefaultController<Uint8Array>): Promise<void> {
    const { body } = this;
    // A chunk may carry no bytes; read on until there is something to hand over.
    for (;;) {
      let reply: Uint8Array;
      try {
        reply = await fetchReadBody(body.rid, body.transport, this.target.room?.());
      } catch (error) {
        if (body.closed) return;
        controller.error(error);
        cancelHostBody(body);
        return;
      }
      if (body.closed) return; // cancelled or aborted while the read was under way
      const flag = reply[reply.length - 1];
      if (flag === END) {
        markClosed(body); // the host closed it with the end marker
        controller.close();
        return;
      }
      if (flag !== MORE) {
        controller.error(new TypeError("The host sent a body piece without its flag"));
        cancelHostBody(body);
        return;
      }
      if (reply.length > 1) {
        controller.enqueue(reply.subarray(0, reply.length - 1));
        return;
      }
    }
  }

  cancel(): void {
    cancelHostBody(this.body);
  }

  /** The request's signal aborted: the stream errors with its reason. */
  abort(reason: unknown): void {
    this.#controller?.error(reason);
    cancelHostBody(this.body);
  }
}

/**
 * Aborts `source` when `signal` aborts while the body is open. The listener
 * reaches the source only weakly: a signal can live far longer than the body
 * (one for a whole view), and must not keep a dropped body from the collector.
 */
function errorOnAbort(signal: AbortSignal, source: WeakRef<HostBodySource>, body: HostBody): void {
  const onAbort = () => {
    const live = source.deref();
    if (live) live.abort(signal.reason);
    else cancelHostBody(body);
  };
  if (signal.aborted) return onAbort();
  signal.addEventListener("abort", onAbort);
  body.onClose = () => signal.removeEventListener("abort", onAbort);
}
