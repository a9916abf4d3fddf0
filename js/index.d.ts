/** Bytes that the calls read in place. */
export type Bytes = Uint8Array|ArrayBufferView|ArrayBuffer|SharedArrayBuffer;

/** Why a container or stream cannot be decoded whole. */
export type DozuErrorCode = 'DOZU_TRUNCATED'|'DOZU_DAMAGED'|'DOZU_OVERSIZED';

/** A container or stream that is cut short, damaged, or claims more bytes than allowed. */
export class DozuError extends Error {
  readonly name: 'DozuError';
  readonly code: DozuErrorCode;
}

/** A container's header, its fields as they stand. */
export interface Header {
  magic: Uint8Array;
  fixedWord: number;
  unpackedSize: number;
  packedSize: number;
}

/**
 * Told, during the call, how far it has come: done of total bytes (pack: input taken; unpack:
 * output made), growing after each MiB, total last once the call has succeeded. It may not
 * call pack, unpack, compress or decompress: they throw an Error while the codec is in use.
 */
export type ProgressCallback = (done: number, total: number) => void;

export interface PackOptions {
  /** Packs in pieces of a MiB, calling this after each; the same bytes as without it. */
  onProgress?: ProgressCallback|null;
}

export interface UnpackOptions {
  /** The most bytes the container may claim; a larger claim is refused before any allocation. */
  maxSize?: number|null;
  /** Unpacks in pieces of a MiB, calling this after each; the same result and errors. */
  onProgress?: ProgressCallback|null;
}

/**
 * The whole container for data, the same bytes that lzpack writes. TypeError for a value that
 * is not bytes or an onProgress that is not a function, RangeError for an empty input.
 */
export function pack(data: Bytes, options?: PackOptions): Uint8Array;

/**
 * All the bytes that a container holds. DozuError for one that is cut short, damaged or
 * oversized (above 2^31 - 1 bytes, or above maxSize); nothing is returned in part.
 */
export function unpack(container: Bytes, options?: UnpackOptions): Uint8Array;

/**
 * The header, with the checks of unpack: DozuError for fewer than 16 bytes, an unpackedSize of
 * 0 or one above 2^31 - 1.
 */
export function readHeader(container: Bytes): Header;

/** The token stream alone (no header), for a framing of one's own. */
export function compress(data: Bytes): Uint8Array;

/** The size bytes that a token stream decodes to; DozuError as for unpack. */
export function decompress(stream: Bytes, size: number): Uint8Array;

/** The WebAssembly build in use: "simd" where the engine has SIMD, else "portable". */
export const wasmFlavor: 'simd'|'portable';
