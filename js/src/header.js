// The container's 16-byte header: four 32-bit fields, least significant byte first.
export const HEADER_SIZE = 16;
export const MAGIC = Object.freeze([0x4a, 0x44, 0x4c, 0x5a]);
export const FIXED_WORD = 0x1002;
export const MAX_SIZE = 0x7fffffff;

export function storeHeader(out, unpackedSize, packedSize) {
  out.set(MAGIC, 0);
  const view = new DataView(out.buffer, out.byteOffset, HEADER_SIZE);
  view.setUint32(4, FIXED_WORD, true);
  view.setUint32(8, unpackedSize, true);
  view.setUint32(12, packedSize, true);
}

export function loadHeader(bytes) {
  const view = new DataView(bytes.buffer, bytes.byteOffset, HEADER_SIZE);
  return {
    magic: bytes.slice(0, 4),
    fixedWord: view.getUint32(4, true),
    unpackedSize: view.getUint32(8, true),
    packedSize: view.getUint32(12, true),
  };
}
