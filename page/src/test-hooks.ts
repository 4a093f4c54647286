import type { QueryClient } from "@tanstack/react-query";
import type * as apiModule from "./api";
import { TEST_HOOKS_ENABLED } from "./env/build-settings";

/** The page's shared objects, as the end-to-end suite of the test flavour reaches them. */
export interface TestHooks {
  api: apiModule.ApiClient;
  createApiClient: typeof apiModule.createApiClient;
  HTTPError: typeof apiModule.HTTPError;
  TimeoutError: typeof apiModule.TimeoutError;
  SchemaValidationError: typeof apiModule.SchemaValidationError;
  queryClient: QueryClient;
}

declare global {
  interface Window {
    __ivzTest?: TestHooks;
  }
}

/**
 * Test flavour only: puts the shared objects on the window for the suite's
 * scripts. They add no reach beyond the host transport the page already has;
 * other builds drop this code entirely.
 */
export function exposeTestHooks(hooks: TestHooks): void {
  if (TEST_HOOKS_ENABLED) window.__ivzTest = hooks;
}
