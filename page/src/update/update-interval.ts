/**
 * How often the shown shell asks again for a newer release. A module of its
 * own, without imports, so the browser suite (run in Node) can read it too.
 */
export const UPDATE_CHECK_INTERVAL_MS = 30 * 60 * 1000;
