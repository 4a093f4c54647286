import { queryOptions } from "@tanstack/react-query";
import { appVersion } from "../host/commands";

/** The version never changes while the page lives; failures follow the cache's retry rules. */
export const appVersionQuery = queryOptions({
  queryKey: ["app-version"],
  queryFn: appVersion,
  staleTime: Infinity,
});
