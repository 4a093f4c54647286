/**
 * The most a Content-Length may announce for a whole-body read to make its
 * buffer before the bytes arrive. Unwritten memory costs nothing until used,
 * and a header that lies is caught as the pieces come.
 */
const MAX_ANNOUNCED_BYTES = 256 * 1024 * 1024;

/** The body's announced length, when it is one a buffer can be made for. */
export function announcedLength(response: Response): number | undefined {
  const header = response.headers.get("content-length");
  if (header === null || !/^\d{1,10}$/.test(header)) return undefined;
  const length = Number(header);
  return length > 0 && length <= MAX_ANNOUNCED_BYTES ? length : undefined;
}

/**
 * The pieces of a body, joined as they arrive: into one buffer of the
 * announced length, so that each piece is copied while the next is on its way
 * and let go at once, or is written there in the first place (`room`); into a
 * list joined at the end when there is no such length, or once the body runs
 * past it.
 */
export class BodyJoin {
  private announced?: Uint8Array<ArrayBuffer>;
  private filled = 0;
  private readonly pieces: Uint8Array[] = [];
  private length = 0;

  constructor(announced?: number) {
    if (announced !== undefined) this.announced = new Uint8Array(announced);
  }

  /** The part of the announced buffer still empty, for a piece to be written into. */
  room(): Uint8Array | undefined {
    const announced = this.announced;
    if (!announced || this.filled === announced.byteLength) return undefined;
    return announced.subarray(this.filled);
  }

  add(piece: Uint8Array): void {
    const announced = this.announced;
    if (announced && piece.buffer === announced.buffer && piece.byteOffset === this.filled) {
      // Written into the room given out: already in place.
      this.filled += piece.byteLength;
      return;
    }
    if (announced && this.filled + piece.byteLength <= announced.byteLength) {
      announced.set(piece, this.filled);
      this.filled += piece.byteLength;
      return;
    }
    if (announced) {
      // Longer than announced: what was gathered becomes the first piece.
      this.pieces.push(announced.subarray(0, this.filled));
      this.length = this.filled;
      this.announced = undefined;
    }
    this.pieces.push(piece);
    this.length += piece.byteLength;
  }

  whole(): Uint8Array<ArrayBuffer> {
    const announced = this.announced;
    if (announced) {
      return this.filled === announced.byteLength ? announced : announced.slice(0, this.filled);
    }
    const whole = new Uint8Array(this.length);
    let at = 0;
    for (const piece of this.pieces) {
      whole.set(piece, at);
      at += piece.byteLength;
    }
    return whole;
  }
}
