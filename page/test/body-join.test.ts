import { describe, expect, test } from "vitest";
import { BodyJoin, announcedLength } from "../src/api/body-join";

const bytes = (text: string) => new TextEncoder().encode(text);
const text = (joined: Uint8Array) => new TextDecoder().decode(joined);

describe("announced lengths", () => {
  test.each([
    ["5", 5],
    ["268435456", 268435456],
    ["268435457", undefined],
    ["0", undefined],
    ["", undefined],
    ["-1", undefined],
    ["1e3", undefined],
    [" 5", undefined],
    ["5, 5", undefined],
    ["99999999999", undefined],
    [null, undefined],
  ])("Content-Length %j gives %s", (header, length) => {
    const headers: Record<string, string> = header === null ? {} : { "content-length": header };
    expect(announcedLength(new Response("x", { headers }))).toBe(length);
  });
});

describe("joining a body's pieces", () => {
  test.each([
    ["no announced length", undefined, ["ab", "", "cde"], "abcde"],
    ["the length announced", 5, ["ab", "", "cde"], "abcde"],
    ["shorter than announced", 8, ["ab", "cde"], "abcde"],
    ["longer than announced", 3, ["ab", "cde", "f"], "abcdef"],
    ["longer from the first piece", 1, ["ab", "c"], "abc"],
    ["nothing at all", 4, [], ""],
  ])("%s", (_name, announced, pieces, joined) => {
    const join = new BodyJoin(announced);
    for (const piece of pieces) join.add(bytes(piece));
    const whole = join.whole();
    expect(text(whole)).toBe(joined);
    expect(whole.buffer.byteLength).toBe(joined.length);
  });
});

describe("pieces written into the room given out", () => {
  // Writes `piece` and a stray flag byte after it into the room, as the host does.
  const writeInto = (join: BodyJoin, piece: string) => {
    const room = join.room()!;
    room.set([...bytes(piece), 0]);
    join.add(room.subarray(0, piece.length));
  };

  test("are taken in place, and the flag bytes after them never show", () => {
    const join = new BodyJoin(8);
    writeInto(join, "ab");
    writeInto(join, "cde");
    join.add(bytes("f")); // a piece of its own, copied in
    const whole = join.whole();
    expect([text(whole), whole.buffer.byteLength]).toEqual(["abcdef", 6]);
  });

  test("no room is given without an announced length, or once it is full", () => {
    expect(new BodyJoin().room()).toBeUndefined();
    const join = new BodyJoin(3);
    expect(join.room()?.byteLength).toBe(3);
    join.add(bytes("abc"));
    expect(join.room()).toBeUndefined();
  });

  test("a view of the buffer elsewhere than the room is copied, not taken", () => {
    const join = new BodyJoin(4);
    const room = join.room()!;
    room.set(bytes("xy"), 2);
    join.add(room.subarray(2, 4));
    expect(text(join.whole())).toBe("xy");
  });
});
