// Every public name called as a typed program would, checked against index.d.ts by tsc.
import {compress, decompress, DozuError, Header, pack, readHeader, unpack, wasmFlavor} from '../index.js';

const data: Uint8Array = new TextEncoder().encode('abcabcabc');
const container: Uint8Array = pack(data);
const header: Header = readHeader(container.buffer);
const size: number = header.unpackedSize + header.packedSize + header.fixedWord + header.magic[0];
const back: Uint8Array = unpack(new DataView(container.buffer), {maxSize: size});
const stream: Uint8Array = compress(back);
const again: Uint8Array = decompress(stream, data.length);
const flavor: 'simd'|'portable' = wasmFlavor;
const onProgress = (done: number, total: number): void => console.log(done / total);
const viaPieces: Uint8Array = unpack(pack(data, {onProgress}), {maxSize: size, onProgress});
try {
  unpack(container.subarray(0, 20), {maxSize: null});
} catch (error) {
  if (error instanceof DozuError) {
    const code: 'DOZU_TRUNCATED'|'DOZU_DAMAGED'|'DOZU_OVERSIZED' = error.code;
    console.log(code, error.message, again, flavor, viaPieces);
  }
}
