import type { Page } from "playwright-core";

/** How the fake host answers one command. */
export type FakeAnswer = { value: unknown } | { error: string } | { hold: true }; // kept pending until the test answers it

export type FakeHostScript = Record<string, FakeAnswer>;

export interface FakeHostCall {
  command: string;
  args: unknown;
}

/**
 * Runs inside the page before its scripts: a stand-in for the transport that
 * the shell injects, plus a record of CSP violations.
 */
function installFakeHost(script: FakeHostScript) {
  type Pending = { command: string; resolve(value: unknown): void; reject(error: string): void };
  const calls: { command: string; args: unknown }[] = [];
  const held: Pending[] = [];
  const violations: string[] = [];
  document.addEventListener("securitypolicyviolation", (event) => {
    violations.push(`${event.violatedDirective} ${event.blockedURI}`);
  });
  const channels = new Map<number, (message: unknown) => void>();
  let nextChannel = 1;

  const control = {
    calls,
    violations,
    /** How later calls of `command` are answered. */
    answer(command: string, answer: FakeAnswer) {
      script[command] = answer;
    },
    /** Delivers a host → page message on a channel the page passed to a command. */
    send(channel: number, message: unknown) {
      channels.get(channel)?.(message);
    },
    release(command: string, answer: { value?: unknown; error?: string }) {
      for (let i = held.length - 1; i >= 0; i--) {
        const call = held[i];
        if (call.command !== command) continue;
        held.splice(i, 1);
        if (answer.error !== undefined) call.reject(answer.error);
        else call.resolve(answer.value);
      }
    },
  };
  (window as unknown as { __fakeHost: typeof control }).__fakeHost = control;

  (window as unknown as { __ivz: unknown }).__ivz = {
    invoke(command: string, args: unknown = {}) {
      calls.push({ command, args: JSON.parse(JSON.stringify(args)) });
      return new Promise((resolve, reject) => {
        const answer = script[command] as
          { value?: unknown; error?: string; hold?: boolean } | undefined;
        if (!answer) reject(`Command ${command} not allowed by ACL`);
        else if (answer.hold) held.push({ command, resolve, reject });
        else if (answer.error !== undefined) reject(answer.error);
        else resolve(answer.value);
      });
    },
    registerChannel(onMessage: (message: unknown) => void) {
      const id = nextChannel++;
      channels.set(id, onMessage);
      return id;
    },
    unregisterChannel(id: number) {
      channels.delete(id);
    },
  };
}

export async function useFakeHost(page: Page, script: FakeHostScript): Promise<void> {
  await page.addInitScript(installFakeHost, script);
}

export function hostCalls(page: Page): Promise<FakeHostCall[]> {
  return page.evaluate(() => (window as any).__fakeHost.calls);
}

export function cspViolations(page: Page): Promise<string[]> {
  return page.evaluate(() => (window as any).__fakeHost.violations);
}

export function releaseHeld(
  page: Page,
  command: string,
  answer: { value?: unknown; error?: string },
) {
  return page.evaluate(([command, answer]) => (window as any).__fakeHost.release(command, answer), [
    command,
    answer,
  ] as const);
}

/** Changes how the fake host answers later calls of `command`. */
export function answerLater(page: Page, command: string, answer: FakeAnswer) {
  return page.evaluate(([command, answer]) => (window as any).__fakeHost.answer(command, answer), [
    command,
    answer,
  ] as const);
}

/**
 * Sends `message` on the channel that the latest call of `command` carried
 * in its argument `argument` (as its "__CHANNEL__:<id>" text).
 */
export async function sendOnChannel(
  page: Page,
  command: string,
  argument: string,
  message: unknown,
): Promise<void> {
  const calls = (await hostCalls(page)).filter((call) => call.command === command);
  const last = calls[calls.length - 1];
  if (!last) throw new Error(`${command} was not called`);
  const text = String((last.args as Record<string, unknown>)[argument]);
  const id = Number(text.replace("__CHANNEL__:", ""));
  await page.evaluate(([id, message]) => (window as any).__fakeHost.send(id, message), [
    id,
    message,
  ] as const);
}
