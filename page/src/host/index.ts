export { Channel } from "./channel";
export { appVersion } from "./commands";
export {
  fetchCancel,
  fetchCancelBody,
  fetchReadBody,
  fetchRequest,
  fetchSend,
  type BridgeRequestOptions,
  type ClientConfig,
  type FetchResponse,
} from "./http";
export { invoke, type InvokeArgs } from "./invoke";
export { HostUnavailableError, type HostTransport } from "./transport";
export {
  checkUpdate,
  downloadAndInstall,
  type DownloadProgressEvent,
  type UpdateInfo,
} from "./updater";
