import { setFlagsFromString } from "node:v8";
import { runInNewContext } from "node:vm";

setFlagsFromString("--expose-gc");

/** A full collection by the engine's own collector, as the page's would run it. */
export const collectGarbage = runInNewContext("gc") as () => void;

/**
 * Collects until `done` holds, at most `rounds` times: finalizers run as
 * tasks after a collection, so each round gives them a turn.
 */
export async function collectUntil(done: () => boolean, rounds = 50) {
  for (let round = 0; round < rounds && !done(); round++) {
    collectGarbage();
    await new Promise((resolve) => setTimeout(resolve, 0));
  }
}

/**
 * Bodies a test left unread are cancelled when collected: run before the
 * test's fake host goes, so that happens against it, not in a later test.
 */
export async function finalizeLeftovers() {
  collectGarbage();
  await new Promise((resolve) => setTimeout(resolve, 0));
}
