import ky, { type KyInstance, type Options, type RetryOptions } from "ky";
import type { BridgeRequestOptions } from "../host/http";
import { bridgeFetch } from "./bridge-fetch";

// Requests take the bridge's own options beside the client's; the client
// hands every option it does not know to the transport.
declare module "ky" {
  interface Options extends BridgeRequestOptions {
    bodyBytes?: BufferSource;
  }
}

export type ApiClient = KyInstance;

export interface ApiClientSettings {
  /** Addresses without a scheme are resolved against it. */
  baseUrl: string | URL;
  /** One attempt; the host's bridge unless a test or another page gives its own. */
  fetch?: NonNullable<Options["fetch"]>;
  /** Limit on each attempt up to the answer's headers, and on each body read, in ms. */
  timeout?: number;
}

const API_TIMEOUT_MS = 15_000;

/**
 * The retry policy, spelled out although it equals the client library's
 * defaults, so that it is read here and cannot move with the library. The
 * delay headers, their order and how their values are read (seconds, Unix
 * times of the "Reset" headers, HTTP dates) are the library's own.
 */
const API_RETRY_POLICY: RetryOptions = {
  limit: 2,
  methods: ["get", "put", "head", "delete", "options", "trace", "query"],
  statusCodes: [408, 413, 429, 500, 502, 503, 504],
  // 413 is retried only when it carries a delay header.
  afterStatusCodes: [413, 429, 503],
  maxRetryAfter: Number.POSITIVE_INFINITY,
  delay: (retry) => 0.3 * 2 ** (retry - 1) * 1000,
  backoffLimit: Number.POSITIVE_INFINITY,
  jitter: undefined,
  retryOnTimeout: false,
};

/**
 * Moves a binary body out of the request the client builds to `bodyBytes`
 * beside it, where the bridge takes it without a copy. Only the bridge looks
 * there, so only a client on the bridge does this.
 */
function keepBytesBesideRequest(options: Options): void {
  const { body } = options;
  if (body instanceof ArrayBuffer || ArrayBuffer.isView(body)) {
    options.bodyBytes = body;
    options.body = undefined;
  }
}

/**
 * A client for an ERP API server: addresses resolved against `baseUrl`,
 * each attempt carried out by `fetch` under `timeout`, retried by the policy
 * above; unsuccessful statuses throw `HTTPError`.
 */
export function createApiClient({
  baseUrl,
  fetch = bridgeFetch,
  timeout = API_TIMEOUT_MS,
}: ApiClientSettings): ApiClient {
  const hooks = fetch === bridgeFetch ? { init: [keepBytesBesideRequest] } : {};
  return ky.create({ baseUrl, fetch, timeout, retry: API_RETRY_POLICY, hooks });
}
