// Both WebAssembly builds write lzpack's containers byte for byte and read them back.
import assert from 'node:assert/strict';
import {describe, test} from 'node:test';

import {createDozu} from '../src/api.js';
import {loadCodec} from '../src/wasm.js';

import {corpusFiles, edgeInputs, lzpackOrNull} from './inputs.js';

const lzpack = lzpackOrNull();
const inputs = [...edgeInputs, ...corpusFiles().map(({name, bytes}) => [name, bytes])];

const builds = await Promise.all(
    ['simd', 'portable'].map(async (flavor) => [flavor, createDozu(await loadCodec(flavor))]));

for (const [flavor, dozu] of builds) {
  describe(`the ${flavor} build`, () => {
    for (const [name, input] of inputs) {
      test(name, {skip: lzpack ? false : 'DOZU_LZPACK names no lzpack to compare with'}, () => {
        const container = dozu.pack(input);
        assert.deepEqual(container, lzpack(input));
        assert.deepEqual(dozu.unpack(container), input);
        const stream = dozu.compress(input);
        assert.deepEqual(stream, container.subarray(16));
        assert.deepEqual(dozu.decompress(stream, input.length), input);
      });
    }
  });
}
