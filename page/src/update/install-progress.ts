import type { DownloadProgressEvent } from "../host/updater";

/** Byte counters of one download run. */
export interface DownloadCounters {
  total: number;
  downloaded: number;
}

export function freshCounters(): DownloadCounters {
  return { total: 0, downloaded: 0 };
}

/** Whole percentage, a half going up; not capped, so extra bytes show above 100. */
export function percentOf(downloaded: number, total: number): number {
  return Math.round((downloaded * 100) / total);
}

/**
 * Applies one download event to the run's counters and returns the new
 * progress (null while the size is unknown), or undefined when the event
 * leaves the progress as it is.
 */
export function applyDownloadEvent(
  counters: DownloadCounters,
  event: DownloadProgressEvent,
): number | null | undefined {
  switch (event.event) {
    case "Started":
      counters.total = event.data?.contentLength ?? 0;
      return undefined;
    case "Progress":
      counters.downloaded += event.data.chunkLength;
      return counters.total > 0 ? percentOf(counters.downloaded, counters.total) : null;
    case "Finished":
      return 100;
    default:
      return undefined;
  }
}
