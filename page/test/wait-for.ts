import { vi } from "vitest";
import { WAIT_LIMIT_MS } from "./wait-limit";

/** `vi.waitFor` under the suites' shared limit. */
export function waitFor<T>(check: () => T | Promise<T>): Promise<T> {
  return vi.waitFor(check, { timeout: WAIT_LIMIT_MS });
}
