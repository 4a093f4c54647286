import { QueryClientProvider, type QueryClient } from "@tanstack/react-query";
import { RouterProvider } from "@tanstack/react-router";
import type { PageRouter } from "../router/router";
import { UpdateGate } from "../update/UpdateGate";

interface AppProps {
  queryClient: QueryClient;
  router: PageRouter;
}

export function App({ queryClient, router }: AppProps) {
  return (
    <QueryClientProvider client={queryClient}>
      <UpdateGate>
        <RouterProvider router={router} />
      </UpdateGate>
    </QueryClientProvider>
  );
}
