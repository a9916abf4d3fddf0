// The calls take bytes in any view, and refuse what is not bytes with a clear TypeError or
// RangeError; results never change under a later call.
import assert from 'node:assert/strict';
import {describe, test} from 'node:test';

import {compress, decompress, pack, readHeader, unpack} from '../src/index.js';

import {randomBytes} from './inputs.js';

const text = new TextEncoder().encode('abcabcabc, then abcabcabc again');

describe('bytes in any view', () => {
  const backing = new Uint8Array(text.length + 3);
  backing.set(text, 3);
  const views = [
    ['a Buffer', Buffer.from(text)],
    ['an ArrayBuffer', text.slice().buffer],
    ['a Uint8Array at an offset', backing.subarray(3)],
    ['a DataView at an offset', new DataView(backing.buffer, 3, text.length)],
  ];
  for (const [name, view] of views) {
    test(name, () => {
      assert.deepEqual(pack(view), pack(text));
      assert.deepEqual(compress(view), compress(text));
      assert.deepEqual(unpack(Buffer.from(pack(view))), text);
    });
  }
});

describe('bad arguments', () => {
  const container = pack(text);
  const cases = [
    ['pack of a string', () => pack('abc'), TypeError, /must be a Uint8Array/],
    ['pack of an array of numbers', () => pack([1, 2, 3]), TypeError, /must be a Uint8Array/],
    ['pack of nothing', () => pack(), TypeError, /not undefined/],
    ['pack of null', () => pack(null), TypeError, /not null/],
    ['pack of an empty input', () => pack(new Uint8Array(0)), RangeError, /empty/],
    ['compress of an empty input', () => compress(new ArrayBuffer(0)), RangeError, /empty/],
    ['unpack of a string', () => unpack('abc'), TypeError, /container must be/],
    ['readHeader of a number', () => readHeader(16), TypeError, /container must be/],
    ['a negative maxSize', () => unpack(container, {maxSize: -1}), RangeError, /maxSize/],
    ['a fractional maxSize', () => unpack(container, {maxSize: 1.5}), RangeError, /maxSize/],
    ['a maxSize as text', () => unpack(container, {maxSize: '100'}), TypeError, /maxSize/],
    ['options that are no object', () => unpack(container, 100), TypeError, /options/],
    ['pack options that are no object', () => pack(text, 'fast'), TypeError, /options/],
    [
      'a pack onProgress that is no function', () => pack(text, {onProgress: 1}), TypeError,
      /onProgress/
    ],
    [
      'an unpack onProgress that is no function', () => unpack(container, {onProgress: {}}),
      TypeError, /onProgress/
    ],
    ['decompress of size 0', () => decompress(compress(text), 0), RangeError, /size/],
    ['decompress of size 2^31', () => decompress(compress(text), 2 ** 31), RangeError, /size/],
    ['decompress of a fractional size', () => decompress(compress(text), 2.5), TypeError, /size/],
    ['decompress without a size', () => decompress(compress(text)), TypeError, /size/],
  ];
  for (const [name, call, type, message] of cases) {
    test(name, () => assert.throws(call, (e) => e instanceof type && message.test(e.message)));
  }
});

test('a result stays as it was when later calls grow and reuse the codec\'s memory', () => {
  const small = randomBytes(5000, 1);
  const large = randomBytes(3_000_000, 2);
  const first = pack(small);
  const kept = first.slice();
  const unpacked = unpack(first);
  assert.deepEqual(unpack(pack(large)), large);
  pack(small.subarray(0, 100));
  assert.deepEqual(first, kept);
  assert.deepEqual(unpacked, small);
});
