// The limit of every wait in the page's suites (polls, waitFor, browser
// waits). A wait ends on the event it waits for; this limit is only reached
// when that event never comes, so it is set far above what a loaded machine
// needs. A test that is about a time limit sets its own.
export const WAIT_LIMIT_MS = 20_000;
