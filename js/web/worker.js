// Packs or unpacks one file at a time off the page's thread, so that the page never freezes.
// A file that starts with the container's magic is unpacked, any other is packed.
import {DozuError, pack, unpack} from './dozu/index.js';

const MAGIC = [0x4a, 0x44, 0x4c, 0x5a];
// How often reading reports its progress.
const REPORT_EVERY = 1 << 20;

function report(id, phase, fraction) { postMessage({kind: 'progress', id, phase, fraction}); }

// The whole file, read in pieces so that its progress can be shown.
async function readWhole(id, file) {
  const bytes = new Uint8Array(file.size);
  const reader = file.stream().getReader();
  let at = 0;
  let reported = 0;
  for (;;) {
    const {done, value} = await reader.read();
    if (done) break;
    if (at + value.length > bytes.length) throw new Error('the file grew while it was read');
    bytes.set(value, at);
    at += value.length;
    if (at - reported >= REPORT_EVERY) {
      report(id, 'reading', at / bytes.length);
      reported = at;
    }
  }
  if (at !== bytes.length) throw new Error('the file shrank while it was read');
  return bytes;
}

function isContainer(bytes) { return MAGIC.every((byte, i) => bytes[i] === byte); }

addEventListener('message', async ({data: {id, file}}) => {
  let unpacking = false;
  try {
    report(id, 'reading', 0);
    const bytes = await readWhole(id, file);
    unpacking = isContainer(bytes);
    // The codec in pieces of a MiB, each followed by its share of the whole.
    const phase = unpacking ? 'unpacking' : 'packing';
    report(id, phase, 0);
    const onProgress = (done, total) => report(id, phase, done / total);
    const start = performance.now();
    const output = unpacking ? unpack(bytes, {onProgress}) : pack(bytes, {onProgress});
    const codecMs = performance.now() - start;
    postMessage(
        {kind: 'done', id, unpacking, inputSize: bytes.length, output, codecMs}, [output.buffer]);
  } catch (error) {
    const code = error instanceof DozuError ? error.code : undefined;
    const reason =
        error instanceof RangeError || error instanceof DozuError ? error.message : String(error);
    postMessage({kind: 'failed', id, unpacking, error: reason, code});
  }
});
