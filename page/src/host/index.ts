export { Channel } from "./channel";
export { appVersion } from "./commands";
export { invoke, type InvokeArgs } from "./invoke";
export { HostUnavailableError, type HostTransport } from "./transport";
export {
  checkUpdate,
  downloadAndInstall,
  type DownloadProgressEvent,
  type UpdateInfo,
} from "./updater";
