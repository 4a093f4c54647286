import { Channel } from "../host/channel";
import {
  checkUpdate,
  downloadAndInstall,
  type DownloadProgressEvent,
  type UpdateInfo,
} from "../host/updater";

/** The host gives up on the update endpoint after this long. */
const CHECK_TIMEOUT_MS = 5_000;

/** A release found by the update service, able to install itself. */
export class Update implements UpdateInfo {
  readonly rid: number;
  readonly currentVersion: string;
  readonly version: string;
  readonly date: string | null;
  readonly body: string | null;
  readonly rawJson: unknown;

  constructor(info: UpdateInfo) {
    this.rid = info.rid;
    this.currentVersion = info.currentVersion;
    this.version = info.version;
    this.date = info.date;
    this.body = info.body;
    this.rawJson = info.rawJson;
  }

  /**
   * Hands the release back to the host to install it. `onEvent` sees every
   * download event before the returned promise settles.
   */
  async downloadAndInstall(onEvent: (event: DownloadProgressEvent) => void): Promise<void> {
    const channel = new Channel<DownloadProgressEvent>(onEvent);
    try {
      await downloadAndInstall(this.rid, channel);
    } finally {
      channel.close();
    }
  }
}

/** The fetch of both update entries: null when no newer release is published. */
export async function checkForUpdate(): Promise<Update | null> {
  const info = await checkUpdate(CHECK_TIMEOUT_MS);
  return info === null ? null : new Update(info);
}
