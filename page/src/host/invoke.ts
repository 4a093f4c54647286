import { hostTransport } from "./transport";

/** One JSON argument object, or raw bytes sent as they are. */
export type InvokeArgs = Record<string, unknown> | ArrayBuffer | Uint8Array;

/**
 * Calls a host command `plugin:<owner>|<command>`. The promise rejects with
 * the host's error text, a plain string.
 */
export async function invoke<T>(command: string, args: InvokeArgs = {}): Promise<T> {
  return (await hostTransport().invoke(command, args)) as T;
}
