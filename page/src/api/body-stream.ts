import { fetchCancelBody, fetchReadBody } from "../host/http";
import { hostTransport } from "../host/transport";

const MORE = 0;
const END = 1;

/**
 * A response body read from the host chunk by chunk, only when the reader
 * wants more. The host's body resource id is closed exactly once: by the host
 * when it sends the end marker, or by `fetch_cancel_body` when the reader
 * cancels, a read fails or `signal` aborts. The resource id belongs to the
 * transport that gave it, so every command about it goes there.
 */
export function bodyStream(rid: number, signal: AbortSignal): ReadableStream<Uint8Array> {
  const transport = hostTransport();
  let closed = false;
  let onAbort = () => {};

  const settle = () => {
    closed = true;
    signal.removeEventListener("abort", onAbort);
  };
  const cancelInHost = () => {
    if (closed) return;
    settle();
    // The page has given the body up; a failure to close it changes nothing here.
    fetchCancelBody(rid, transport).catch(() => {});
  };

  return new ReadableStream<Uint8Array>(
    {
      start(controller) {
        onAbort = () => {
          controller.error(signal.reason);
          cancelInHost();
        };
        if (signal.aborted) onAbort();
        else signal.addEventListener("abort", onAbort);
      },

      async pull(controller) {
        // A chunk may carry no bytes; read on until there is something to hand over.
        for (;;) {
          let reply: Uint8Array;
          try {
            reply = await fetchReadBody(rid, transport);
          } catch (error) {
            if (closed) return;
            controller.error(error);
            cancelInHost();
            return;
          }
          if (closed) return; // cancelled or aborted while the read was under way
          const flag = reply[reply.length - 1];
          if (flag === END) {
            settle();
            controller.close();
            return;
          }
          if (flag !== MORE) {
            controller.error(new TypeError("The host sent a body piece without its flag"));
            cancelInHost();
            return;
          }
          if (reply.length > 1) {
            controller.enqueue(reply.subarray(0, reply.length - 1));
            return;
          }
        }
      },

      cancel() {
        cancelInHost();
      },
    },
    // Nothing is read ahead: the host is asked only when the reader wants more.
    { highWaterMark: 0 },
  );
}
