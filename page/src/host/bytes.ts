/**
 * The bytes of a buffer or of a view, as a `Uint8Array` over the same memory:
 * a view keeps its window, a whole buffer is wrapped. Nothing is copied, which
 * is what lets a large body cross the bridge without a second copy.
 */
export function bytesOf(source: ArrayBuffer | ArrayBufferView): Uint8Array {
  if (ArrayBuffer.isView(source)) {
    return new Uint8Array(source.buffer, source.byteOffset, source.byteLength);
  }
  return new Uint8Array(source);
}
