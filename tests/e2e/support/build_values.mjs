// The values the build gave the client under test (build-values.json, written
// by tests/e2e/CMakeLists.txt into the build tree beside the client program),
// so a suite checks the client against the build and restates nothing.
import { readFileSync } from "node:fs";
import { dirname, join } from "node:path";

export function buildValues(client) {
  return JSON.parse(readFileSync(join(dirname(client), "build-values.json"), "utf8"));
}
