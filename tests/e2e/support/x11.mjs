// The X server the suites run under, through xdotool.
import { execFileSync } from "node:child_process";

// Runs xdotool with `args`; the lines it prints (window ids for a search),
// or none when it finds nothing.
export function xdotool(...args) {
  try {
    return execFileSync("xdotool", args, { encoding: "utf8" })
      .split("\n")
      .filter(Boolean);
  } catch {
    return []; // xdotool exits 1 when nothing matches
  }
}
