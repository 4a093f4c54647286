import { invoke } from "./invoke";
import { bytesOf } from "./bytes";
import type { HostTransport } from "./transport";

/** Basic credentials for a proxy. */
export interface BasicAuth {
  username: string;
  password: string;
}

/** A proxy given by its address, optionally with credentials and hosts that bypass it. */
export interface ProxyConfig {
  url: string;
  basicAuth?: BasicAuth;
  noProxy?: string;
}

export type UrlOrConfig = string | ProxyConfig;

/** Proxies for one request: `all` for every request, the others by the request's scheme. */
export interface Proxy {
  all?: UrlOrConfig;
  http?: UrlOrConfig;
  https?: UrlOrConfig;
}

/** Certificate checks to skip; the host refuses every request that carries them. */
export interface DangerousSettings {
  acceptInvalidCerts?: boolean;
  acceptInvalidHostnames?: boolean;
}

/** The bridge's own per-request options. */
export interface BridgeRequestOptions {
  /** 0 returns a redirect response as it is; absent means at most 10 redirects. */
  maxRedirections?: number;
  /** Limit on establishing the connection, in milliseconds. */
  connectTimeout?: number;
  proxy?: Proxy;
  danger?: DangerousSettings;
}

/** The one argument of `plugin:http|fetch`. */
export interface ClientConfig extends BridgeRequestOptions {
  method: string;
  url: string;
  headers: [string, string][];
  /**
   * The request body; null for none. Bytes travel raw beside the JSON; a list
   * of byte values is still taken.
   */
  data: Uint8Array | number[] | null;
}

/** The response head of `plugin:http|fetch_send`. */
export interface FetchResponse {
  status: number;
  statusText: string;
  headers: [string, string][];
  /** The final address, after any redirects. */
  url: string;
  /** Resource id of the response body. */
  rid: number;
}

/** Creates the request in the host without sending it; resolves with its resource id. */
export function fetchRequest(clientConfig: ClientConfig): Promise<number> {
  return invoke<number>("plugin:http|fetch", { clientConfig });
}

/** Sends the request and waits for the response's status and headers. */
export function fetchSend(rid: number): Promise<FetchResponse> {
  return invoke<FetchResponse>("plugin:http|fetch_send", { rid });
}

/**
 * The next chunk of the body: its bytes followed by the flag 0, or the single
 * flag 1 at the end (the host then closes the resource id). With `into`, a
 * chunk that fits may come as a view of its first bytes.
 */
export async function fetchReadBody(
  rid: number,
  transport?: HostTransport,
  into?: Uint8Array,
): Promise<Uint8Array> {
  // Pushed: a body piece is up to about 1 MiB, the size that road is for.
  const reply = await invoke<ArrayBuffer | ArrayBufferView | number[]>(
    "plugin:http|fetch_read_body",
    { rid },
    transport,
    { pushBytes: true, into },
  );
  return Array.isArray(reply) ? Uint8Array.from(reply) : bytesOf(reply);
}

/** Aborts a request whose `fetch_send` has not answered yet. */
export function fetchCancel(rid: number): Promise<void> {
  return invoke<void>("plugin:http|fetch_cancel", { rid });
}

/** Closes a body resource id; the rest of the body is discarded. */
export function fetchCancelBody(rid: number, transport?: HostTransport): Promise<void> {
  return invoke<void>("plugin:http|fetch_cancel_body", { rid }, transport);
}
