import "./styles.css";
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
// Evaluated before anything renders: an unknown environment stops here.
import "./env/environment";
import { createPageQueryCache } from "./query/page-query-cache";
import { createPageRouter } from "./router/router";
import { App } from "./shell/App";
// The API client is made once, when its module loads, after the update query
// definitions and before the cache.
import { api, createApiClient, HTTPError, SchemaValidationError, TimeoutError } from "./api";
import { exposeTestHooks } from "./test-hooks";

const queryClient = createPageQueryCache();
const router = createPageRouter(queryClient, api);
exposeTestHooks({
  api,
  createApiClient,
  HTTPError,
  TimeoutError,
  SchemaValidationError,
  queryClient,
});

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <App queryClient={queryClient} router={router} />
  </StrictMode>,
);
