/**
 * The low-level transport that the shell injects before the page's scripts
 * run. The page reaches the host only through the bindings in this folder.
 */
export interface HostTransport {
  /** Resolves with the JSON value or an ArrayBuffer; rejects with the host's error text. */
  invoke(command: string, args: unknown): Promise<unknown>;
  /** Messages reach `onMessage` in the order the host sent them. */
  registerChannel(onMessage: (message: unknown) => void): number;
  unregisterChannel(id: number): void;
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
