import { queryOptions } from "@tanstack/react-query";
import { UPDATES_ENABLED } from "../env/environment";
import { checkForUpdate } from "./check-for-update";
import { UPDATE_CHECK_INTERVAL_MS } from "./update-interval";

export { UPDATE_CHECK_INTERVAL_MS };

/**
 * The check that stands before the shell. A result (null or a release) holds
 * for the page's life; a failure leaves the entry without data, so the cache
 * checks again when the page becomes visible or the network comes back.
 */
export const startupUpdateQuery = queryOptions({
  queryKey: ["app-update", "startup"],
  queryFn: checkForUpdate,
  enabled: UPDATES_ENABLED,
  retry: false,
  staleTime: Infinity,
  gcTime: Infinity,
});

/**
 * The banner's check. The initial null is fresh data dated when the shell is
 * first shown, so the first check comes one interval later; the interval runs
 * from the end of the previous check, also while the page is hidden.
 */
export const periodicUpdateQuery = queryOptions({
  queryKey: ["app-update", "periodic"],
  queryFn: checkForUpdate,
  enabled: UPDATES_ENABLED,
  retry: false,
  initialData: null,
  staleTime: UPDATE_CHECK_INTERVAL_MS,
  refetchInterval: UPDATE_CHECK_INTERVAL_MS,
  refetchIntervalInBackground: true,
});
