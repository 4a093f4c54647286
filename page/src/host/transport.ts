/**
 * The low-level transport that the shell injects before the page's scripts
 * run. The page reaches the host only through the bindings in this folder.
 */
export interface HostTransport {
  /** Resolves with the JSON value or an ArrayBuffer; rejects with the host's error text. */
  invoke(command: string, args: unknown, options?: InvokeOptions): Promise<unknown>;
  /** Messages reach `onMessage` in the order the host sent them. */
  registerChannel(onMessage: (message: unknown) => void): number;
  unregisterChannel(id: number): void;
}

export interface InvokeOptions {
  /**
   * A large byte reply (64 KiB or more) comes as one piece the host pushes
   * into the page (Base64 text given to a page function), not as the body of
   * the call's answer: about half the cost per byte. The call resolves with
   * the same ArrayBuffer either way.
   */
  pushBytes?: boolean;
  /**
   * Where the host's bytes come through shared memory, a byte reply that fits
   * is written into these bytes and the call resolves with a view of its
   * first bytes, sparing a new buffer; otherwise as without it.
   */
  into?: Uint8Array;
}

declare global {
  interface Window {
    __ivz?: HostTransport;
  }
}

export class HostUnavailableError extends Error {
  override name = "HostUnavailableError";
  constructor() {
    super("The host transport is not available");
  }
}

export function hostTransport(): HostTransport {
  const transport = window.__ivz;
  if (!transport) throw new HostUnavailableError();
  return transport;
}
