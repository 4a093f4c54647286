import { hostTransport, type HostTransport } from "./transport";

/** One JSON argument object, or raw bytes sent as they are. */
export type InvokeArgs = Record<string, unknown> | ArrayBuffer | Uint8Array;

/**
 * Calls a host command `plugin:<owner>|<command>`. The promise rejects with
 * the host's error text, a plain string. `transport` is the window's own
 * unless a caller keeps the one that gave it a resource id.
 */
export async function invoke<T>(
  command: string,
  args: InvokeArgs = {},
  transport: HostTransport = hostTransport(),
): Promise<T> {
  return (await transport.invoke(command, args)) as T;
}
