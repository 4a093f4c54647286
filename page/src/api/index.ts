export { api } from "./page-api";
export { createApiClient, type ApiClient, type ApiClientSettings } from "./api-client";
export { bridgeFetch, type BridgeFetchInit } from "./bridge-fetch";
export { HTTPError, SchemaValidationError, TimeoutError } from "ky";
