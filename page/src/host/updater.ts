import type { Channel } from "./channel";
import { invoke } from "./invoke";

/** What the update service returns for a newer release. */
export interface UpdateInfo {
  /** The host's resource id of the found release; handed back to install it. */
  rid: number;
  currentVersion: string;
  version: string;
  date: string | null;
  body: string | null;
  rawJson: unknown;
}

/** Download events, in the order the host sends them. */
export type DownloadProgressEvent =
  | { event: "Started"; data: { contentLength?: number | null } }
  | { event: "Progress"; data: { chunkLength: number } }
  | { event: "Finished"; data?: undefined };

/** Asks the update service for a newer release; null when there is none. */
export function checkUpdate(timeoutMs: number): Promise<UpdateInfo | null> {
  return invoke<UpdateInfo | null>("plugin:updater|check", { timeout: timeoutMs });
}

/** Downloads, verifies and starts the release; on success the host ends the process. */
export function downloadAndInstall(
  rid: number,
  onEvent: Channel<DownloadProgressEvent>,
): Promise<void> {
  return invoke<void>("plugin:updater|download_and_install", { rid, onEvent });
}
