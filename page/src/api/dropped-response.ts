/**
 * A browser releases the connection of a fetch whose response script drops
 * unread. The host cannot see the page's garbage, so the page's collector
 * tells it: when a Response is collected while nothing has its body, the
 * body is cancelled, which closes the host's resource id.
 *
 * Each Response (and each clone made of it) is watched together with the
 * body stream it holds at that moment. "Nothing has its body" means the
 * stream is not locked (no reader, no text() or json() under way) and page
 * script never took the stream itself (`response.body`), since it may still
 * read it after dropping the Response. Cancelling one branch of a clone's tee
 * leaves the other readable: the host body is cancelled once both are.
 */
interface WatchedBody {
  stream: ReadableStream<Uint8Array> | null;
  taken: boolean;
}

/** The body as the Response's own class answers it, past the watch below. */
const nativeBody = (response: Response): ReadableStream<Uint8Array> | null =>
  Reflect.get(Object.getPrototypeOf(response), "body", response);

const collected = new FinalizationRegistry<WatchedBody>(({ stream, taken }) => {
  if (stream === null || taken || stream.locked) return;
  stream.cancel().catch(() => {});
});

/** Watches `response` (and its future clones); answers it for chaining. */
export function cancelBodyWhenDropped(response: Response): Response {
  const watched: WatchedBody = { stream: nativeBody(response), taken: false };
  if (watched.stream === null) return response;
  collected.register(response, watched);
  Object.defineProperties(response, {
    body: {
      get(this: Response) {
        watched.taken = true;
        return nativeBody(this);
      },
    },
    clone: {
      value(this: Response) {
        const copy: Response = Object.getPrototypeOf(this).clone.call(this);
        // The clone tees the body: this Response now holds one branch.
        watched.stream = nativeBody(this);
        return cancelBodyWhenDropped(copy);
      },
    },
  });
  return response;
}
