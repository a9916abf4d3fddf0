// Loads the codec's WebAssembly module, from a file under Node.js and by fetch in a browser,
// and lays out each call's buffers in its memory: the codec allocates nothing, so the input,
// the output and the encoder's workspace stand one after another from __heap_base on, and the
// memory grows to fit the largest call so far.
const PAGE = 65536;
const MEMORY_LIMIT = 4 * 1024 * 1024 * 1024;
const ALIGNMENT = 8;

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
    // The count decoded from stream into `size` bytes (or -1), and those bytes as a view.
    decode(stream, size) {
      const inAt = base;
      const outAt = align(inAt + stream.length);
      const heap = reserve(outAt + size - base);
      heap.set(stream, inAt);
      const decoded = x.da_dazu_decompress(inAt, stream.length, outAt, size);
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
