// pack and unpack with onProgress go through the codec's calls in pieces: the same bytes as the
// whole calls, and progress that only grows and ends at the total.
import assert from 'node:assert/strict';
import {describe, test} from 'node:test';

import {createDozu} from '../src/api.js';
import {loadCodec} from '../src/wasm.js';

import {corpusFiles, edgeInputs, randomBytes} from './inputs.js';

const inputs = [...edgeInputs, ...corpusFiles().map(({name, bytes}) => [name, bytes])];
// Pieces of one byte on the small inputs; pieces that fall anywhere against the codec's own
// 128 KiB borders on all of them.
const schedules = [
  [1, inputs.filter(([, input]) => input.length <= 2100)],
  [4093, inputs],
];

// The result of call(onProgress), with every report checked: a count that only grows, of one
// total, the last one the total itself.
function withProgress(call, total) {
  const seen = [];
  const result = call((done, of) => {
    assert.equal(of, total);
    seen.push(done);
  });
  for (let i = 1; i < seen.length; i++) assert.ok(seen[i] > seen[i - 1], `${seen}`);
  assert.ok(seen.length > 0 && seen.every((done) => done > 0));
  assert.equal(seen.at(-1), total);
  return {result, seen};
}

for (const flavor of ['simd', 'portable']) {
  const codec = await loadCodec(flavor);
  const whole = createDozu(codec);
  for (const [pieceSize, cases] of schedules) {
    const dozu = createDozu(codec, {pieceSize});
    describe(`the ${flavor} build in pieces of ${pieceSize}`, () => {
      for (const [name, input] of cases) {
        test(name, () => {
          const container = whole.pack(input);
          const packed = withProgress((onProgress) => dozu.pack(input, {onProgress}), input.length);
          assert.deepEqual(packed.result, container);
          const unpacked =
              withProgress((onProgress) => dozu.unpack(container, {onProgress}), input.length);
          assert.deepEqual(unpacked.result, input);
          if (input.length > 3 * pieceSize) {
            assert.ok(packed.seen.length > 2 && unpacked.seen.length > 2);
          }
        });
      }
    });
  }
}

test('the default pieces of a few MiB report on the way', async () => {
  const {pack, unpack} = await import('../src/index.js');
  const input = randomBytes(3_500_000, 7);
  const packed = withProgress((onProgress) => pack(input, {onProgress}), input.length);
  assert.deepEqual(packed.result, pack(input));
  assert.ok(packed.seen.length >= 4, `${packed.seen}`);
  const unpacked = withProgress((onProgress) => unpack(packed.result, {onProgress}), input.length);
  assert.deepEqual(unpacked.result, input);
  assert.ok(unpacked.seen.length >= 4, `${unpacked.seen}`);
});

test('a call from onProgress is refused and leaves the running call whole', async () => {
  const {compress, pack, unpack} = await import('../src/index.js');
  const input = randomBytes(2_500_000, 9);
  const other = randomBytes(4_000_000, 10);
  const refusals = [];
  // Each call would overwrite the running call's state and input, the larger one grow the memory.
  const calls =
      [() => pack(other), () => unpack(pack(input.subarray(0, 1000))), () => compress(other)];
  const onProgress = () => {
    for (const call of calls) {
      try {
        call();
      } catch (error) {
        refusals.push(error.message);
      }
    }
  };
  const container = pack(input, {onProgress});
  assert.deepEqual(container, pack(input));
  assert.deepEqual(unpack(container, {onProgress}), input);
  assert.ok(
      refusals.length > 0 && refusals.every((message) => /busy/.test(message)), `${refusals}`);
});
