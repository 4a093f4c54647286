import { QueryClient } from "@tanstack/react-query";

/** The page's one data cache; its defaults are the fetch, retry and freshness rules we rely on. */
export function createPageQueryCache(): QueryClient {
  return new QueryClient();
}
