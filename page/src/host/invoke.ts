import { hostTransport, type HostTransport, type InvokeOptions } from "./transport";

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
  options?: InvokeOptions,
): Promise<T> {
  // Without options the call keeps its two arguments, as every transport takes them.
  const reply = options
    ? transport.invoke(command, args, options)
    : transport.invoke(command, args);
  return (await reply) as T;
}
