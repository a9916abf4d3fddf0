// Loads the codec's WebAssembly module, from a file under Node.js and by fetch in a browser,
// and lays out each call's buffers in its memory: the codec allocates nothing, so the input,
// the output and the encoder's workspace stand one after another from __heap_base on, and the
// memory grows to fit the largest call so far.
const PAGE = 65536;
const MEMORY_LIMIT = 4 * 1024 * 1024 * 1024;
const ALIGNMENT = 8;
// The states of the codec's calls in pieces, and a few words for their counts.
const ENCODER_STATE_SIZE = 1 << 20;
const DECODER_STATE_SIZE = 4096;
const COUNTS_SIZE = 64;
const DONE = 0;
const DECODER_NEEDS_ROOM = 2;

const isNode = typeof process === 'object' && typeof process.versions?.node === 'string';

async function readModuleBytes(url) {
  if (isNode && url.protocol === 'file:') {
    const {readFile} = await import('node:fs/promises');
    return readFile(url);
  }
  const response = await fetch(url);
  if (!response.ok) throw new Error(`cannot load ${url}: HTTP ${response.status}`);
  return response.arrayBuffer();
}

function align(offset) { return Math.ceil(offset / ALIGNMENT) * ALIGNMENT; }

// The codec's calls on one instance, with the memory they need.
function bindCodec(instance, flavor) {
  const x = instance.exports;
  const memory = x.memory;
  const base = align(x.__heap_base.value);

  // The memory as bytes, grown so that `bytes` more than __heap_base fit.
  function reserve(bytes) {
    const end = base + bytes;
    if (end > MEMORY_LIMIT) {
      throw new RangeError(`needs ${bytes} bytes of WebAssembly memory, more than 4 GiB`);
    }
    const have = memory.buffer.byteLength;
    if (end > have) {
      try {
        memory.grow(Math.ceil((end - have) / PAGE));
      } catch (cause) {
        throw new RangeError(`cannot grow WebAssembly memory to ${end} bytes`, {cause});
      }
    }
    return new Uint8Array(memory.buffer);
  }

  return {
    flavor,
    // The stream for input, written behind `headerRoom` free bytes; the result's bytes are a
    // view into the memory, valid until the next call.
    encode(input, headerRoom) {
      const n = input.length;
      const bound = Number(x.dozu_compress_bound(n));
      const tablesSize = x.dozu_compress_workspace_size(n);
      const inAt = base;
      const outAt = align(inAt + n);
      const tablesAt = align(outAt + headerRoom + bound);
      const heap = reserve(tablesAt + tablesSize - base);
      heap.set(input, inAt);
      const packed =
          x.dozu_compress_with_workspace(inAt, outAt + headerRoom, n, tablesAt, tablesSize);
      return {heap, at: outAt, packed};
    },
    // As encode, with the input taken `step` bytes a call and onStep(taken, total) each time
    // more is taken, the total last once all is done; the same stream, the bytes handed out as
    // 0 put right as their values come.
    encodeInPieces(input, headerRoom, step, onStep) {
      const n = input.length;
      const bound = Number(x.dozu_compress_bound(n));
      const stateAt = base;
      const countsAt = stateAt + ENCODER_STATE_SIZE;
      const inAt = countsAt + COUNTS_SIZE;
      const outAt = align(inAt + n);
      const streamAt = outAt + headerRoom;
      const heap = reserve(streamAt + bound - base);
      heap.set(input, inAt);
      const counts = new DataView(memory.buffer, countsAt, COUNTS_SIZE);
      x.dozu_encoder_init(stateAt, ENCODER_STATE_SIZE);
      let taken = 0;
      let made = 0;
      let reported = 0;
      for (;;) {
        const length = Math.min(step, n - taken);
        const last = taken + length === n ? 1 : 0;
        const status = x.dozu_encoder_feed(
            stateAt, inAt + taken, length, countsAt, last, streamAt + made, bound - made,
            countsAt + 4);
        if (status < 0) return {heap, at: outAt, packed: status};
        taken += counts.getInt32(0, true);
        made += counts.getInt32(4, true);
        if (x.dozu_encoder_late_byte(stateAt, countsAt + 8, countsAt + 16)) {
          heap[streamAt + Number(counts.getBigInt64(8, true))] = counts.getUint8(16);
        }
        if (status === DONE) break;
        if (taken > reported && taken < n) onStep(taken, n);
        reported = taken;
      }
      onStep(n, n);
      return {heap, at: outAt, packed: made};
    },
    // The count decoded from stream into `size` bytes (or -1), and those bytes as a view.
    decode(stream, size) {
      const inAt = base;
      const outAt = align(inAt + stream.length);
      const heap = reserve(outAt + size - base);
      heap.set(stream, inAt);
      const decoded = x.da_dazu_decompress(inAt, stream.length, outAt, size);
      return {decoded, bytes: heap.subarray(outAt, outAt + size)};
    },
    // As decode, with the output made `step` bytes a call and onStep(made, size) after each.
    decodeInPieces(stream, size, step, onStep) {
      const stateAt = base;
      const countsAt = stateAt + DECODER_STATE_SIZE;
      const inAt = countsAt + COUNTS_SIZE;
      const outAt = align(inAt + stream.length);
      const heap = reserve(outAt + size - base);
      heap.set(stream, inAt);
      const counts = new DataView(memory.buffer, countsAt, COUNTS_SIZE);
      x.dozu_decoder_init(stateAt, DECODER_STATE_SIZE, size);
      let taken = 0;
      let made = 0;
      for (;;) {
        const status = x.dozu_decoder_feed(
            stateAt, inAt + taken, stream.length - taken, countsAt, outAt + made,
            Math.min(step, size - made), countsAt + 4);
        taken += counts.getInt32(0, true);
        made += counts.getInt32(4, true);
        // Anything but a full room ends it: the size reached, the stream ended, or damage.
        if (status !== DECODER_NEEDS_ROOM) break;
        onStep(made, size);
      }
      const decoded = x.dozu_decoder_result(stateAt);
      if (decoded === size) onStep(size, size);
      return {decoded, bytes: heap.subarray(outAt, outAt + size)};
    },
  };
}

// The SIMD build where the engine takes it, else the portable one; `flavor` forces either.
export async function loadCodec(flavor = 'best') {
  const tries = flavor === 'best' ? ['simd', 'portable'] : [flavor];
  let failure;
  for (const name of tries) {
    const file = name === 'simd' ? 'dozu-simd.wasm' : 'dozu.wasm';
    try {
      const bytes = await readModuleBytes(new URL(file, import.meta.url));
      const {instance} = await WebAssembly.instantiate(bytes, {});
      return bindCodec(instance, name);
    } catch (error) {
      failure = error;
    }
  }
  throw failure;
}
