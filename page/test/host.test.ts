import { afterEach, describe, expect, test } from "vitest";
import { Channel, HostUnavailableError, appVersion, invoke } from "../src/host";
import { installFakeTransport, removeFakeTransport } from "./fake-transport";

afterEach(removeFakeTransport);

describe("invoke", () => {
  test("passes the command and an empty argument object by default", async () => {
    const transport = installFakeTransport();
    transport.invoke.mockResolvedValue("1.0.3");
    await expect(appVersion()).resolves.toBe("1.0.3");
    expect(transport.invoke).toHaveBeenCalledExactlyOnceWith("plugin:app|version", {});
  });

  test.each([
    ["a JSON value", { a: [1, 2] }],
    ["raw bytes", new Uint8Array([1, 2, 3])],
  ])("hands %s to the transport unchanged", async (_kind, args) => {
    const transport = installFakeTransport();
    transport.invoke.mockResolvedValue(null);
    await invoke("plugin:x|y", args);
    expect(transport.invoke.mock.calls[0][1]).toBe(args);
  });

  test("rejects with the host's error text", async () => {
    installFakeTransport().invoke.mockRejectedValue(
      "Command plugin:app|version not allowed by ACL",
    );
    await expect(appVersion()).rejects.toBe("Command plugin:app|version not allowed by ACL");
  });

  test("rejects, without throwing, when the shell injected no transport", async () => {
    const call = invoke("plugin:app|version");
    await expect(call).rejects.toBeInstanceOf(HostUnavailableError);
  });
});

describe("Channel", () => {
  test("travels inside the arguments as its id and routes the host's messages", async () => {
    const transport = installFakeTransport();
    transport.invoke.mockResolvedValue(null);
    const first = new Channel();
    const received: unknown[] = [];
    const channel = new Channel<{ event: string }>((message) => received.push(message));
    expect(channel.id).not.toBe(first.id);

    await invoke("plugin:updater|download_and_install", { rid: 3, onEvent: channel });
    const sent = JSON.parse(JSON.stringify(transport.invoke.mock.calls[0][1]));
    expect(sent).toEqual({ rid: 3, onEvent: `__CHANNEL__:${channel.id}` });

    transport.deliver(channel.id, { event: "Started" });
    channel.onmessage = (message) => received.push(["replaced", message]);
    transport.deliver(channel.id, { event: "Finished" });
    expect(received).toEqual([{ event: "Started" }, ["replaced", { event: "Finished" }]]);

    channel.close();
    expect(transport.unregisterChannel).toHaveBeenCalledWith(channel.id);
    transport.deliver(channel.id, { event: "late" });
    expect(received).toHaveLength(2);
  });
});
