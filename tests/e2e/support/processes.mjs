// The processes of the machine, found through /proc.
import { readdirSync, readlinkSync, realpathSync } from "node:fs";

// The processes other than `except` that run `program`.
export function processesOf(program, except) {
  const target = realpathSync(program);
  return readdirSync("/proc")
    .filter((entry) => /^\d+$/.test(entry) && Number(entry) !== except)
    .filter((pid) => {
      try {
        return readlinkSync(`/proc/${pid}/exe`) === target;
      } catch {
        return false;
      }
    })
    .map(Number);
}
