import { useMutation } from "@tanstack/react-query";
import { useCallback, useState } from "react";
import type { Update } from "./check-for-update";
import { applyDownloadEvent, freshCounters } from "./install-progress";

export type InstallRunStatus = "idle" | "pending" | "success" | "error";

export interface InstallUpdate {
  /** Whole percentage of the download, or null while unknown; kept across runs. */
  progress: number | null;
  /** State of the latest run. */
  status: InstallRunStatus;
  /** Begins a new run that downloads and installs `update`. */
  start(update: Update): void;
}

/**
 * One installer per component. The progress belongs to the hook, not to a run:
 * a retry keeps showing the last percentage until its own first progress event.
 */
export function useInstallUpdate(): InstallUpdate {
  const [progress, setProgress] = useState<number | null>(null);
  const run = useMutation({
    mutationFn: (update: Update) => {
      const counters = freshCounters();
      return update.downloadAndInstall((event) => {
        const next = applyDownloadEvent(counters, event);
        if (next !== undefined) setProgress(next);
      });
    },
    retry: false,
  });
  const { mutate } = run;
  const start = useCallback((update: Update) => mutate(update), [mutate]);
  return { progress, status: run.status, start };
}
