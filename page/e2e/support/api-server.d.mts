export declare const FIVE_MIB: number;
export declare function bigJsonBody(bytes?: number): Buffer;
export interface ApiServer {
  origin: string;
  /** How many records /big.json holds. */
  bigRecords: number;
  close(): Promise<void>;
}
export declare function startApiServer(options?: {
  tls?: { key: string | Buffer; cert: string | Buffer };
  port?: number;
  bigBytes?: number;
}): Promise<ApiServer>;
