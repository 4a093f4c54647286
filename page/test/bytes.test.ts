import { describe, expect, it } from "vitest";
import { bytesOf } from "../src/host/bytes";

describe("bytesOf", () => {
  const memory = new ArrayBuffer(8);
  new Uint8Array(memory).set([0, 1, 2, 3, 4, 5, 6, 7]);

  it.each([
    ["a whole buffer", memory, 0, [0, 1, 2, 3, 4, 5, 6, 7]],
    ["a byte view inside it", new Uint8Array(memory, 2, 3), 2, [2, 3, 4]],
    ["a wider view keeps its bytes", new Uint16Array(memory, 4, 2), 4, [4, 5, 6, 7]],
    ["a DataView", new DataView(memory, 1, 2), 1, [1, 2]],
    ["an empty view at the end", new Uint8Array(memory, 8, 0), 8, []],
  ])("%s: a view over the same memory", (_, source, offset, expected) => {
    const bytes = bytesOf(source);
    expect(bytes.buffer).toBe(memory);
    expect(bytes.byteOffset).toBe(offset);
    expect([...bytes]).toEqual(expected);
  });
});
