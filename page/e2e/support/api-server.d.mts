import type { IncomingHttpHeaders, IncomingMessage, ServerResponse } from "node:http";

export declare const FIVE_MIB: number;
export declare function bigJsonBody(bytes?: number): Buffer;

export interface RecordedRequest {
  method: string;
  url: string;
  headers: IncomingHttpHeaders;
  body: Buffer;
}

export type RouteHandler = (
  request: IncomingMessage,
  response: ServerResponse,
  body: Buffer,
) => void | Promise<void>;

export interface ApiServer {
  origin: string;
  /** How many records /big.json holds. */
  bigRecords: number;
  requests: RecordedRequest[];
  close(): Promise<void>;
}

export declare function startApiServer(options?: {
  tls?: { key: string | Buffer; cert: string | Buffer };
  port?: number;
  bigBytes?: number;
  routes?: Record<string, RouteHandler>;
}): Promise<ApiServer>;
