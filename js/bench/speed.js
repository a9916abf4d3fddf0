// pack and unpack of both WebAssembly builds on each corpus file, best of interleaved rounds,
// each file once a round: MB/s of input for pack, GB/s of output for unpack, and the corpus as a
// whole (its bytes over the sum of the best times). Compare with bench/peer_bench on the same
// core, run just before or after.
// Run: taskset -c CORE node bench/speed.js [--rounds=N]   (DOZU_CORPUS_DIR names the corpus)
import {createDozu} from '../src/api.js';
import {loadCodec} from '../src/wasm.js';
import {corpusFiles} from '../test/inputs.js';

const rounds = Number((process.argv.find((a) => a.startsWith('--rounds=')) ?? '=7').split('=')[1]);
const files = corpusFiles();
if (files.length === 0) throw new Error('no corpus: set DOZU_CORPUS_DIR');

const builds = [];
for (const flavor of ['simd', 'portable'])
  builds.push([flavor, createDozu(await loadCodec(flavor))]);

// Best seconds for each build, call and file.
const best = new Map();
function time(key, call) {
  const start = process.hrtime.bigint();
  call();
  const seconds = Number(process.hrtime.bigint() - start) / 1e9;
  if (!(best.get(key) <= seconds)) best.set(key, seconds);
}

const containers = new Map();
for (const [flavor, dozu] of builds) {
  for (const {name, bytes} of files) {
    const container = dozu.pack(bytes);
    if (Buffer.compare(dozu.unpack(container), bytes) !== 0) throw new Error(`${name} differs`);
    containers.set(`${flavor}/${name}`, container);
  }
}
for (let r = 0; r < rounds; r++) {
  for (const {name, bytes} of files) {
    for (const [flavor, dozu] of builds) {
      time(`pack/${flavor}/${name}`, () => dozu.pack(bytes));
      const container = containers.get(`${flavor}/${name}`);
      time(`unpack/${flavor}/${name}`, () => dozu.unpack(container));
    }
  }
}

const pad = (text, width) => String(text).padStart(width);
console.log(`best of ${rounds} interleaved rounds, Node.js ${
    process.versions.node}; pack MB/s of input, unpack GB/s of output`);
console.log(`${'input'.padEnd(16)}${pad('bytes', 9)}${pad('pack simd', 11)}${pad('portable', 10)}${
    pad('unpack simd', 13)}${pad('portable', 10)}`);
const totals = {};
for (const {name, bytes} of [...files, {name: 'corpus', bytes: null}]) {
  const cells = [];
  for (const call of ['pack', 'unpack']) {
    for (const [flavor] of builds) {
      const key = `${call}/${flavor}`;
      let size, seconds;
      if (bytes === null) {
        ({size, seconds} = totals[key]);
      } else {
        size = bytes.length;
        seconds = best.get(`${key}/${name}`);
        totals[key] ??= {size: 0, seconds: 0};
        totals[key].size += size;
        totals[key].seconds += seconds;
      }
      const rate = size / seconds / (call === 'pack' ? 1e6 : 1e9);
      cells.push(
          pad(rate.toFixed(call === 'pack' ? 1 : 2),
              call === 'pack' ? (flavor === 'simd' ? 11 : 10) : (flavor === 'simd' ? 13 : 10)));
    }
  }
  const size = bytes === null ? files.reduce((s, f) => s + f.bytes.length, 0) : bytes.length;
  console.log(`${name.padEnd(16)}${pad(size, 9)}${cells.join('')}`);
}
