import { describe, expect, test } from "vitest";
import type { DownloadProgressEvent } from "../src/host/updater";
import { applyDownloadEvent, freshCounters } from "../src/update/install-progress";

const started = (contentLength?: number | null): DownloadProgressEvent => ({
  event: "Started",
  data: contentLength === undefined ? {} : { contentLength },
});
const chunk = (chunkLength: number): DownloadProgressEvent => ({
  event: "Progress",
  data: { chunkLength },
});
const finished: DownloadProgressEvent = { event: "Finished" };

/** The progress after each event of one run; undefined where the event leaves it alone. */
function run(events: DownloadProgressEvent[]) {
  const counters = freshCounters();
  return events.map((event) => applyDownloadEvent(counters, event));
}

describe("download progress", () => {
  test.each<[string, DownloadProgressEvent[], (number | null | undefined)[]]>([
    ["a quarter of the announced size", [started(2048), chunk(512)], [undefined, 25]],
    [
      "chunks add up",
      [started(2048), chunk(1024), chunk(1024), finished],
      [undefined, 50, 100, 100],
    ],
    ["a half goes up", [started(8), chunk(1), chunk(2)], [undefined, 13, 38]],
    ["a half of one percent goes up", [started(200), chunk(1)], [undefined, 1]],
    ["below a half goes down", [started(3), chunk(1), chunk(1)], [undefined, 33, 67]],
    ["more bytes than announced", [started(2048), chunk(3072)], [undefined, 150]],
    [
      "size not announced",
      [started(), chunk(10), chunk(10), finished],
      [undefined, null, null, 100],
    ],
    ["size null", [started(null), chunk(10), finished], [undefined, null, 100]],
    ["size 0", [started(0), chunk(10), finished], [undefined, null, 100]],
    ["no Started at all", [chunk(10), finished], [null, 100]],
    ["Finished before any byte", [started(2048), finished], [undefined, 100]],
  ])("%s", (_name, events, expected) => {
    expect(run(events)).toEqual(expected);
  });
});
