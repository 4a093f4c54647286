import { CURRENT_ENVIRONMENT } from "../env/environment";
import { createApiClient } from "./api-client";

/** The page's one client for the ERP API, bound to the build's environment. */
export const api = createApiClient({ baseUrl: CURRENT_ENVIRONMENT.apiUrl });
