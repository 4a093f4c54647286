// The processes of the machine, found through /proc.
import { readdirSync, readFileSync, readlinkSync, realpathSync } from "node:fs";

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

// The processes other than `except` that run `program` with this
// XDG_DATA_HOME: one suite's clients, whatever other suites left running.
export function processesWithDataHome(program, dataHome, except) {
  return processesOf(program, except).filter((pid) => {
    try {
      const environment = readFileSync(`/proc/${pid}/environ`, "utf8").split("\0");
      return environment.includes(`XDG_DATA_HOME=${dataHome}`);
    } catch {
      return false; // gone meanwhile
    }
  });
}

// Whether process `pid` has ended (a zombie has).
export function processEnded(pid) {
  try {
    return readFileSync(`/proc/${pid}/stat`, "utf8").split(") ")[1]?.startsWith("Z") ?? true;
  } catch {
    return true;
  }
}

// The one client a session started: the process running `program` with the
// session's XDG_DATA_HOME.
export function sessionProcess(program, dataHome) {
  const found = processesWithDataHome(program, dataHome);
  if (found.length !== 1) throw new Error(`${found.length} processes of ${program} run with ${dataHome}`);
  return found[0];
}

// A memory figure of /proc/<pid>/status ("VmRSS", "VmHWM"), in MiB.
export function memoryMiB(pid, field) {
  const match = new RegExp(`${field}:\\s+(\\d+) kB`).exec(readFileSync(`/proc/${pid}/status`, "utf8"));
  if (!match) throw new Error(`/proc/${pid}/status has no ${field}`);
  return Number(match[1]) / 1024;
}
