import {
  fetchCancel,
  fetchCancelBody,
  fetchRequest,
  fetchSend,
  type BridgeRequestOptions,
  type ClientConfig,
  type FetchResponse,
} from "../host/http";
import { bridgeResponse } from "./bridge-response";
import { sortedHeaderList } from "./header-list";

const BRIDGE_OPTIONS = ["maxRedirections", "connectTimeout", "proxy", "danger"] as const;

export type BridgeFetchInit = RequestInit & BridgeRequestOptions;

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
  const bridgeOptions: readonly string[] = BRIDGE_OPTIONS;
  return Object.keys(init ?? {}).some((key) => !bridgeOptions.includes(key));
}

/** The request as the host takes it. */
async function clientConfigOf(request: Request, init?: BridgeFetchInit): Promise<ClientConfig> {
  const body = new Uint8Array(await request.arrayBuffer());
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
