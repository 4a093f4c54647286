import { vi } from "vitest";
import type { HostTransport } from "../src/host/transport";

/** A transport whose invoke is a mock; each test scripts its answers. */
export function installFakeTransport() {
  const channels = new Map<number, (message: unknown) => void>();
  let nextId = 1;
  const transport = {
    invoke: vi.fn<HostTransport["invoke"]>(),
    registerChannel: vi.fn((onMessage: (message: unknown) => void) => {
      const id = nextId++;
      channels.set(id, onMessage);
      return id;
    }),
    unregisterChannel: vi.fn((id: number) => void channels.delete(id)),
    deliver(id: number, message: unknown) {
      channels.get(id)?.(message);
    },
  };
  window.__ivz = transport;
  return transport;
}

export function removeFakeTransport() {
  delete window.__ivz;
}
