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
