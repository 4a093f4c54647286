import type { installFakeTransport } from "./fake-transport";

type FakeTransport = ReturnType<typeof installFakeTransport>;

/** A host call kept open until the test answers it. */
export interface HeldCall {
  /** The arguments as they would travel to the host (channels as their id text). */
  args: Record<string, unknown>;
  resolve(value: unknown): void;
  reject(error: string): void;
}

export interface HeldInstall extends HeldCall {
  channel: number;
}

export const CHECK = "plugin:updater|check";
export const INSTALL = "plugin:updater|download_and_install";

export const RELEASE = {
  rid: 7,
  currentVersion: "1.0.3",
  version: "1.1.0",
  date: "2025-03-01T10:00:00Z",
  body: "Corrections",
  rawJson: { version: "1.1.0" },
};

/**
 * Scripts the fake transport as the update service: every check and install
 * is held until the test answers it; the version command answers at once.
 */
export function fakeUpdater(transport: FakeTransport) {
  const checks: HeldCall[] = [];
  const installs: HeldInstall[] = [];
  transport.invoke.mockImplementation(
    (command, args) =>
      new Promise((resolve, reject) => {
        const wire = JSON.parse(JSON.stringify(args)) as Record<string, unknown>;
        if (command === CHECK) checks.push({ args: wire, resolve, reject });
        else if (command === INSTALL) {
          const channel = Number(String(wire.onEvent).replace("__CHANNEL__:", ""));
          installs.push({ args: wire, resolve, reject, channel });
        } else if (command === "plugin:app|version") resolve("1.0.3");
        else reject(`Command ${command} not allowed by ACL`);
      }),
  );
  return {
    checks,
    installs,
    lastCheck: () => checks[checks.length - 1],
    lastInstall: () => installs[installs.length - 1],
    send(install: HeldInstall, event: unknown) {
      transport.deliver(install.channel, event);
    },
  };
}
