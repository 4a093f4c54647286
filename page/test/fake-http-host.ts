import type { ClientConfig, FetchResponse } from "../src/host/http";
import type { installFakeTransport } from "./fake-transport";
import type { InvokeOptions } from "../src/host/transport";

type FakeTransport = ReturnType<typeof installFakeTransport>;

/** How the fake bridge answers one request. */
export interface ScriptedResponse {
  status?: number;
  statusText?: string;
  headers?: Record<string, string> | [string, string][];
  /** The final address; the request's own by default. */
  url?: string;
  /** The body's chunks, one per read, in order. */
  body?: (string | Uint8Array)[];
  /** `plugin:http|fetch` fails with this text (a scope refusal, say). */
  refuse?: string;
  /** `plugin:http|fetch_send` fails with this text. */
  sendError?: string;
  /** `plugin:http|fetch` answers this long after it was called (fake timers). */
  createdAfterMs?: number;
  /** The head arrives this long after `fetch_send` (fake timers). */
  headAfterMs?: number;
  /** `plugin:http|fetch_cancel` comes too late: the head still arrives. */
  cancelTooLate?: boolean;
  /** The read after the last chunk fails with this text, and the resource id is gone. */
  readError?: string;
  /** The read after the last chunk never answers. */
  readHangs?: boolean;
}

export const RESOURCE_ERROR = "resource id is invalid";

const NULL_BODY_STATUSES = [101, 103, 204, 205, 304];

const encoder = new TextEncoder();
const bytesOf = (chunk: string | Uint8Array) =>
  typeof chunk === "string" ? encoder.encode(chunk) : chunk;

function withFlag(bytes: Uint8Array, flag: number): ArrayBuffer {
  const out = new Uint8Array(bytes.length + 1);
  out.set(bytes);
  out[bytes.length] = flag;
  return out.buffer;
}

/**
 * A piece as the module gives it: written into the page's bytes when they
 * have room for all of it, as a view of them; else a buffer of its own.
 */
function delivered(reply: ArrayBuffer, into: Uint8Array | undefined, inPlace: number[]) {
  if (into === undefined || reply.byteLength > into.byteLength) return reply;
  into.set(new Uint8Array(reply));
  inPlace.push(reply.byteLength);
  return into.subarray(0, reply.byteLength);
}

const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

interface PendingRequest {
  config: ClientConfig;
  answer: ScriptedResponse;
  cancel?: () => void;
}

interface OpenBody {
  answer: ScriptedResponse;
  next: number;
}

/**
 * Scripts the fake transport as the host's HTTP bridge: each `fetch` takes
 * the next scripted answer; bodies are read one chunk per command. Every
 * call is recorded with the time (fake clock) at which it arrived.
 */
export function fakeHttpHost(transport: FakeTransport, answers: ScriptedResponse[] = []) {
  const queue = [...answers];
  const calls: { command: string; args: Record<string, unknown>; at: number }[] = [];
  const requests = new Map<number, PendingRequest>();
  const bodies = new Map<number, OpenBody>();
  let nextRid = 1;

  const inPlace: number[] = [];
  const handlers: Record<
    string,
    (args: Record<string, unknown>, options?: InvokeOptions) => Promise<unknown>
  > = {
    async "plugin:http|fetch"({ clientConfig }) {
      const config = clientConfig as ClientConfig;
      const answer = queue.shift();
      if (!answer) throw `no answer scripted for ${config.method} ${config.url}`;
      if (answer.refuse !== undefined) throw answer.refuse;
      const rid = nextRid++;
      requests.set(rid, { config, answer });
      if (answer.createdAfterMs !== undefined) await sleep(answer.createdAfterMs);
      return rid;
    },

    "plugin:http|fetch_send"({ rid }) {
      const request = requests.get(rid as number);
      if (!request) return Promise.reject(RESOURCE_ERROR);
      requests.delete(rid as number);
      const { answer, config } = request;
      return new Promise<FetchResponse>((resolve, reject) => {
        const answerHead = () => {
          requests.delete(rid as number);
          if (answer.sendError !== undefined) return reject(answer.sendError);
          // As the host: a response without a body (by status, or to HEAD) gets no resource id.
          const status = answer.status ?? 200;
          const bodyless = NULL_BODY_STATUSES.includes(status) || config.method === "HEAD";
          const bodyRid = bodyless ? 0 : nextRid++;
          if (!bodyless) bodies.set(bodyRid, { answer, next: 0 });
          resolve({
            status,
            statusText: answer.statusText ?? "OK",
            headers: Array.isArray(answer.headers)
              ? answer.headers
              : Object.entries(answer.headers ?? {}),
            url: answer.url ?? config.url,
            rid: bodyRid,
          });
        };
        if (answer.headAfterMs === undefined) return answerHead();
        const timer = setTimeout(answerHead, answer.headAfterMs);
        request.cancel = () => {
          if (answer.cancelTooLate) return;
          clearTimeout(timer);
          reject("Request canceled");
        };
        requests.set(rid as number, request);
      });
    },

    async "plugin:http|fetch_read_body"({ rid }, options) {
      const body = bodies.get(rid as number);
      if (!body) throw RESOURCE_ERROR;
      const chunks = body.answer.body ?? [];
      if (body.next < chunks.length) {
        return delivered(withFlag(bytesOf(chunks[body.next++]), 0), options?.into, inPlace);
      }
      if (body.answer.readError !== undefined) {
        bodies.delete(rid as number);
        throw body.answer.readError;
      }
      if (body.answer.readHangs) return new Promise(() => {});
      bodies.delete(rid as number);
      return withFlag(new Uint8Array(), 1);
    },

    async "plugin:http|fetch_cancel"({ rid }) {
      const request = requests.get(rid as number);
      if (!request) throw RESOURCE_ERROR;
      // As the host: the request leaves at once, sent or not.
      requests.delete(rid as number);
      request.cancel?.();
    },

    async "plugin:http|fetch_cancel_body"({ rid }) {
      if (!bodies.delete(rid as number)) throw RESOURCE_ERROR;
    },
  };

  transport.invoke.mockImplementation(async (command, args, options) => {
    const wire = overTheWire(args);
    calls.push({ command, args: wire, at: Date.now() });
    const handler = handlers[command];
    if (!handler) throw `Command ${command} not allowed by ACL`;
    return handler(wire, options);
  });

  const named = (command: string) =>
    calls.filter((call) => call.command === `plugin:http|${command}`);
  return {
    calls,
    /** Adds answers for later requests. */
    script: (...more: ScriptedResponse[]) => void queue.push(...more),
    /** The `clientConfig` of every `fetch`, in order. */
    configs: () => named("fetch").map((call) => call.args.clientConfig as ClientConfig),
    /** When each `fetch` arrived, on the fake clock. */
    attemptTimes: () => named("fetch").map((call) => call.at),
    named,
    /** The length of each body piece written into the page's bytes, flag included. */
    piecesInPlace: () => [...inPlace],
    /** Body resource ids still open in the host. */
    openBodies: () => [...bodies.keys()],
    /** Request resource ids still held in the host. */
    openRequests: () => [...requests.keys()],
  };
}

/**
 * The arguments as the host reads them: JSON, except that binary values
 * travel as bytes beside it (a copy, as the transport makes).
 */
function overTheWire(args: unknown): Record<string, unknown> {
  const slices: Uint8Array[] = [];
  const text = JSON.stringify(args, (_key, value: unknown) => {
    if (!(value instanceof ArrayBuffer || ArrayBuffer.isView(value))) return value;
    const view =
      value instanceof ArrayBuffer
        ? new Uint8Array(value)
        : new Uint8Array(value.buffer, value.byteOffset, value.byteLength);
    slices.push(view.slice());
    return { __slice: slices.length - 1 };
  });
  return JSON.parse(text, (_key, value: unknown) =>
    value !== null && typeof value === "object" && "__slice" in value
      ? slices[(value as { __slice: number }).__slice]
      : value,
  ) as Record<string, unknown>;
}

/** The call's outcome, caught at once so that a rejection is never left unhandled. */
export function settle<T>(promise: Promise<T>) {
  return promise.then(
    (value) => ({ value, error: undefined }),
    (error: unknown) => ({ value: undefined, error }),
  );
}
