// The package's calls over one loaded codec: argument checks, the container's header and the
// reasons that a container cannot be unpacked, those of lzunpack's checks.
import {HEADER_SIZE, loadHeader, MAX_SIZE, storeHeader} from './header.js';

// The most bytes that one stream byte can decode to: half of a two-byte near match of the
// longest length. A size beyond that many per stream byte cannot be reached by any stream.
const MOST_BYTES_PER_STREAM_BYTE = 4098 / 2;
// How much a call in pieces takes (pack) or makes (unpack) between two reports of progress.
const PIECE_SIZE = 1 << 20;

// A container or stream that cannot be decoded whole; code says why.
export class DozuError extends Error {
  constructor(code, message) {
    super(message);
    this.name = 'DozuError';
    this.code = code;
  }
}

const truncated = (message) => new DozuError('DOZU_TRUNCATED', `truncated: ${message}`);
const damaged = (message) => new DozuError('DOZU_DAMAGED', `damaged: ${message}`);
const oversized = (message) => new DozuError('DOZU_OVERSIZED', `oversized: ${message}`);

// The bytes of a Uint8Array, another typed array, a DataView or an ArrayBuffer, in place.
function bytesOf(value, name) {
  if (value instanceof Uint8Array) return value;
  if (ArrayBuffer.isView(value))
    return new Uint8Array(value.buffer, value.byteOffset, value.byteLength);
  if (value instanceof ArrayBuffer) return new Uint8Array(value);
  if (typeof SharedArrayBuffer === 'function' && value instanceof SharedArrayBuffer) {
    return new Uint8Array(value);
  }
  const what = value === null ? 'null' : typeof value;
  throw new TypeError(
      `${name} must be a Uint8Array, another ArrayBuffer view or an ArrayBuffer, not ${what}`);
}

function inputOf(value, name) {
  const bytes = bytesOf(value, name);
  if (bytes.length === 0) throw new RangeError(`${name} is empty: there is nothing to pack`);
  if (bytes.length > MAX_SIZE) throw new RangeError(`${name} holds more than 2^31 - 1 bytes`);
  return bytes;
}

function checkSize(size) {
  if (size === 0) throw damaged('its unpacked size is 0, so it holds nothing');
  if (size > MAX_SIZE) throw oversized(`it claims ${size} bytes, more than 2^31 - 1`);
}

function checkReach(streamLength, size) {
  if (size > streamLength * MOST_BYTES_PER_STREAM_BYTE) {
    throw truncated(`a stream of ${streamLength} bytes cannot decode to ${size} bytes`);
  }
}

function headerOf(bytes) {
  if (bytes.length < HEADER_SIZE) {
    throw truncated(`${bytes.length} bytes, shorter than the ${HEADER_SIZE}-byte header`);
  }
  const header = loadHeader(bytes);
  checkSize(header.unpackedSize);
  return header;
}

function optionsOf(options) {
  if (options === undefined || options === null) return {};
  if (typeof options !== 'object') throw new TypeError('options must be an object');
  return options;
}

// onProgress as a function, or null when there is none.
function progressOf({onProgress}) {
  if (onProgress === undefined || onProgress === null) return null;
  if (typeof onProgress !== 'function') throw new TypeError('onProgress must be a function');
  return onProgress;
}

// maxSize as a cap: none when undefined, null or Infinity.
function capOf({maxSize}) {
  if (maxSize === undefined || maxSize === null) return Infinity;
  if (typeof maxSize !== 'number' || Number.isNaN(maxSize)) {
    throw new TypeError('maxSize must be a number');
  }
  if (maxSize < 0 || (maxSize !== Infinity && !Number.isInteger(maxSize))) {
    throw new RangeError('maxSize must be a whole number of bytes, 0 or more');
  }
  return maxSize;
}

// pieceSize is for tests that want many pieces of a small input.
export function createDozu(codec, {pieceSize = PIECE_SIZE} = {}) {
  // The calls in pieces share the codec's memory with every call made from their onProgress,
  // which would overwrite their state and input: such a call is refused.
  let busy = false;
  function exclusive(run) {
    if (busy) throw new Error('the codec is busy: it cannot be called from onProgress');
    busy = true;
    try {
      return run();
    } finally {
      busy = false;
    }
  }

  // The whole call, or the calls in pieces where progress is to be told.
  function encode(data, name, headerRoom, onProgress = null) {
    const input = inputOf(data, name);
    const {heap, at, packed} = exclusive(
        () => onProgress ? codec.encodeInPieces(input, headerRoom, pieceSize, onProgress) :
                           codec.encode(input, headerRoom));
    // A result whose length a signed 32-bit count cannot hold is refused, never cut.
    if (packed < 1 || packed > MAX_SIZE - headerRoom) {
      throw new RangeError('the result would pass 2^31 - 1 bytes');
    }
    const out = heap.slice(at, at + headerRoom + packed);
    if (headerRoom > 0) storeHeader(out, input.length, packed);
    return out;
  }

  function decode(stream, size, onProgress = null) {
    checkReach(stream.length, size);
    const {decoded, bytes} = exclusive(
        () => onProgress ? codec.decodeInPieces(stream, size, pieceSize, onProgress) :
                           codec.decode(stream, size));
    if (decoded < 0) throw damaged('a match reaches back before the start of the output');
    if (decoded !== size) throw truncated(`the stream decodes to ${decoded} of its ${size} bytes`);
    return bytes.slice();
  }

  return {
    // The whole container for data: the bytes that lzpack writes for it.
    pack(data, options) {
      const onProgress = progressOf(optionsOf(options));
      return encode(data, 'data', HEADER_SIZE, onProgress);
    },
    // The token stream alone, for a framing of one's own.
    compress(data) { return encode(data, 'data', 0); },
    // All the bytes a container holds, or a DozuError; nothing in part.
    unpack(container, options) {
      const given = optionsOf(options);
      const cap = capOf(given);
      const onProgress = progressOf(given);
      const bytes = bytesOf(container, 'container');
      const {unpackedSize} = headerOf(bytes);
      if (unpackedSize > cap) {
        throw oversized(`it claims ${unpackedSize} bytes, more than maxSize ${cap}`);
      }
      return decode(bytes.subarray(HEADER_SIZE), unpackedSize, onProgress);
    },
    // The size bytes that a token stream (no header) decodes to.
    decompress(stream, size) {
      const bytes = bytesOf(stream, 'stream');
      if (typeof size !== 'number' || !Number.isInteger(size)) {
        throw new TypeError('size must be a whole number of bytes');
      }
      if (size < 1 || size > MAX_SIZE) throw new RangeError('size must be from 1 to 2^31 - 1');
      return decode(bytes, size);
    },
    // The header's fields as they stand, with lzunpack's checks of unpackedSize.
    readHeader(container) { return headerOf(bytesOf(container, 'container')); },
    // Which build runs: "simd" or "portable".
    flavor: codec.flavor,
  };
}
