import type { QueryClient } from "@tanstack/react-query";
import {
  createHashHistory,
  createRootRouteWithContext,
  createRoute,
  createRouter,
  lazyRouteComponent,
} from "@tanstack/react-router";
import type { ApiClient } from "../api";
import { RootLayout } from "../shell/RootLayout";

/** The page's shared objects, for route code. */
export interface RouterContext {
  queryClient: QueryClient;
  api: ApiClient;
}

const rootRoute = createRootRouteWithContext<RouterContext>()({
  component: RootLayout,
});

// The home page is its own script, fetched the first time "/" is shown. A
// module that fails to load makes the page reload once for that error.
const homeRoute = createRoute({
  getParentRoute: () => rootRoute,
  path: "/",
  component: lazyRouteComponent(() => import("../home/HomePage"), "HomePage"),
});

const routeTree = rootRoute.addChildren([homeRoute]);

/** The route path lives in the fragment, so the one packed document serves every route. */
export function createPageRouter(queryClient: QueryClient, api: ApiClient) {
  return createRouter({
    routeTree,
    history: createHashHistory(),
    context: { queryClient, api },
  });
}

export type PageRouter = ReturnType<typeof createPageRouter>;

declare module "@tanstack/react-router" {
  interface Register {
    router: PageRouter;
  }
}
