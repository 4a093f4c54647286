import {
  fetchCancel,
  fetchCancelBody,
  fetchRequest,
  fetchSend,
  type BridgeRequestOptions,
  type ClientConfig,
  type FetchResponse,
} from "../host/http";
import { bytesOf } from "../host/bytes";
import { bridgeResponse } from "./bridge-response";
import { sortedHeaderList } from "./header-list";

const BRIDGE_OPTIONS = ["maxRedirections", "connectTimeout", "proxy", "danger"] as const;

export type BridgeFetchInit = RequestInit &
  BridgeRequestOptions & {
    /**
     * The body's bytes, held beside a request that has no body of its own.
     * A Request gives its body out only as a copy: 64 MiB cost about 0.18 s,
     * and these bytes reach the host without one.
     */
    bodyBytes?: BufferSource;
  };

// The options only the bridge reads: a Request made from them is the same.
const OWN_OPTIONS: readonly string[] = [...BRIDGE_OPTIONS, "bodyBytes"];

/**
 * One HTTP attempt carried out by the host, in place of the web view's own
 * fetch: the page's policy lets it connect only to the host. The promise
 * rejects with the host's error text when a command fails, and with the
 * signal's reason when the request is aborted before its response arrives.
 */
export async function bridgeFetch(
  input: RequestInfo | URL,
  init?: BridgeFetchInit,
): Promise<Response> {
  // As fetch does: `init`'s fields over the input's. The client hands over a
  // built Request and, beside it, only the options a Request does not know,
  // so its Request goes on as it is.
  const request =
    input instanceof Request && !setsRequestFields(init) ? input : new Request(input, init);
  const { signal } = request;
  signal.throwIfAborted();

  const clientConfig = await clientConfigOf(request, init);
  signal.throwIfAborted();
  const rid = await fetchRequest(clientConfig);
  if (signal.aborted) {
    fetchCancel(rid).catch(() => {});
    throw signal.reason;
  }
  const head = await sendUnlessAborted(rid, signal);
  return bridgeResponse(head, request.method, signal);
}

/** Whether `init` holds anything besides the bridge's own options. */
function setsRequestFields(init?: BridgeFetchInit): boolean {
  return Object.keys(init ?? {}).some((key) => !OWN_OPTIONS.includes(key));
}

/**
 * The request's bytes: its own body when it has one (a hook that gave it one
 * replaced what was held beside it), else the bytes beside it, not copied.
 */
async function bodyOf(request: Request, init?: BridgeFetchInit): Promise<Uint8Array> {
  const beside = init?.bodyBytes;
  if (request.body !== null || beside === undefined) {
    return new Uint8Array(await request.arrayBuffer());
  }
  return bytesOf(beside);
}

/** The request as the host takes it. */
async function clientConfigOf(request: Request, init?: BridgeFetchInit): Promise<ClientConfig> {
  const body = await bodyOf(request, init);
  const config: ClientConfig = {
    method: request.method,
    url: request.url,
    headers: sortedHeaderList(request.headers),
    // As bytes: the transport carries them raw beside the JSON.
    data: body.length === 0 ? null : body,
  };
  for (const key of BRIDGE_OPTIONS) {
    if (init?.[key] !== undefined) Object.assign(config, { [key]: init[key] });
  }
  return config;
}

/**
 * Waits for the response head. An abort while waiting settles at once with the
 * signal's reason and tells the host to drop the request; a head that still
 * arrives has its body closed, since nobody will read it.
 */
function sendUnlessAborted(rid: number, signal: AbortSignal): Promise<FetchResponse> {
  return new Promise((resolve, reject) => {
    const onAbort = () => {
      fetchCancel(rid).catch(() => {});
      reject(signal.reason);
    };
    signal.addEventListener("abort", onAbort, { once: true });
    fetchSend(rid).then(
      (head) => {
        signal.removeEventListener("abort", onAbort);
        // Rid 0: a response without a body, nothing kept in the host.
        if (signal.aborted && head.rid !== 0) fetchCancelBody(head.rid).catch(() => {});
        else resolve(head);
      },
      (error: unknown) => {
        signal.removeEventListener("abort", onAbort);
        reject(error);
      },
    );
  });
}
