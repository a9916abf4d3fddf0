// What unpack, decompress and readHeader refuse, and why: cut, damaged and oversized containers.
import assert from 'node:assert/strict';
import {describe, test} from 'node:test';

import {decompress, DozuError, pack, readHeader, unpack} from '../src/index.js';

import {edgeInputs, randomBytes} from './inputs.js';

// A container of the given unpacked size around the given stream.
function container(unpackedSize, stream) {
  const out = new Uint8Array(16 + stream.length);
  out.set([0x4a, 0x44, 0x4c, 0x5a, 0x02, 0x10, 0, 0]);
  new DataView(out.buffer).setUint32(8, unpackedSize, true);
  new DataView(out.buffer).setUint32(12, stream.length, true);
  out.set(stream, 16);
  return out;
}

function refuses(call, code, reason) {
  assert.throws(call, (error) => {
    assert.ok(error instanceof DozuError, `${error} is a DozuError`);
    assert.equal(error.code, code);
    assert.match(error.message, reason);
    return true;
  });
}

// unpack's refusal, the same whether it decodes in one call or in pieces with progress; a
// refused container never reports its whole size as done.
function unpackRefuses(bytes, code, reason, options = {}) {
  refuses(() => unpack(bytes, options), code, reason);
  const seen = [];
  const onProgress = (done, total) => seen.push([done, total]);
  refuses(() => unpack(bytes, {...options, onProgress}), code, reason);
  assert.ok(seen.every(([done, total]) => done < total), `${seen}`);
}

// Literals, near and far matches and runs: every kind of token has a cut inside or after it.
const mixed = new Uint8Array([
  ...randomBytes(40),
  ...new Uint8Array(300).fill(7),
  ...randomBytes(40),
  ...randomBytes(40).subarray(0, 30),
  ...edgeInputs[7][1],
]);

describe('unpack', () => {
  test('every cut of a container is refused as truncated', () => {
    const whole = pack(mixed);
    for (let length = 0; length < whole.length; length++) {
      unpackRefuses(whole.subarray(0, length), 'DOZU_TRUNCATED', /^truncated: /);
    }
    assert.deepEqual(unpack(whole), mixed);
  });

  const cases = [
    [
      'a match before any output', container(3, [0x01, 0x01, 0x00, 0x00]), 'DOZU_DAMAGED',
      /^damaged: a match reaches back/
    ],
    [
      'a match beyond the output so far', container(5, [0x04, 0x01, 0x61, 0x62, 0x02, 0x00]),
      'DOZU_DAMAGED', /^damaged: /
    ],
    [
      'an unpacked size of 0', container(0, [0x00, 0x00, 0x61]), 'DOZU_DAMAGED',
      /unpacked size is 0/
    ],
    [
      'a claim above 2^31 - 1', container(0x80000000, [0x00, 0x00, 0x61]), 'DOZU_OVERSIZED',
      /^oversized: it claims 2147483648 bytes/
    ],
    [
      'a claim no stream of its length can reach',
      container(1 << 30, [0x02, 0x01, 0x61, 0xf0, 0xff]), 'DOZU_TRUNCATED', /cannot decode to/
    ],
    [
      'a stream that ends before the size', container(9, [0x08, 0x01, 0x61, 0x62, 0x63]),
      'DOZU_TRUNCATED', /decodes to 3 of its 9 bytes/
    ],
  ];
  for (const [name, bytes, code, reason] of cases) {
    test(name, () => unpackRefuses(bytes, code, reason));
  }

  test('a near match over its own output, and more stream than the size needs', () => {
    const stream = [0x02, 0x01, 0x61, 0x00, 0x06];
    assert.deepEqual(unpack(container(10, stream)), new Uint8Array(10).fill(0x61));
    assert.deepEqual(unpack(container(5, stream)), new Uint8Array(5).fill(0x61));
  });

  test('maxSize caps the claim, before anything is decoded', () => {
    const whole = pack(mixed);
    assert.deepEqual(unpack(whole, {maxSize: mixed.length}), mixed);
    unpackRefuses(
        whole, 'DOZU_OVERSIZED', new RegExp(`more than maxSize ${mixed.length - 1}$`),
        {maxSize: mixed.length - 1});
    // The cap comes first: a damaged stream behind an oversized claim is not looked at.
    unpackRefuses(
        container(3, [0x01, 0x01, 0x00, 0x00]), 'DOZU_OVERSIZED', /maxSize 2/, {maxSize: 2});
    assert.deepEqual(unpack(whole, {maxSize: Infinity}), mixed);
    assert.deepEqual(unpack(whole, {maxSize: null}), mixed);
  });

  test('magic, fixed word and packed size are not looked at, as lzunpack does not', () => {
    const whole = pack(mixed);
    whole.fill(0xee, 0, 8);
    whole.fill(0xee, 12, 16);
    assert.deepEqual(unpack(whole), mixed);
  });
});

describe('decompress', () => {
  test('refuses as unpack does', () => {
    refuses(
        () => decompress(Uint8Array.of(0x01, 0x01, 0x00, 0x00), 3), 'DOZU_DAMAGED', /^damaged: /);
    refuses(
        () => decompress(Uint8Array.of(0x08, 0x01, 0x61), 9), 'DOZU_TRUNCATED',
        /decodes to 1 of its 9/);
  });
});

describe('readHeader', () => {
  test('gives the fields as they stand', () => {
    const header = readHeader(pack(new Uint8Array(1000)));
    assert.deepEqual(header.magic, Uint8Array.of(0x4a, 0x44, 0x4c, 0x5a));
    assert.equal(header.fixedWord, 0x1002);
    assert.equal(header.unpackedSize, 1000);
    assert.equal(header.packedSize, pack(new Uint8Array(1000)).length - 16);
  });

  const cases = [
    [
      'fewer than 16 bytes', new Uint8Array(15), 'DOZU_TRUNCATED',
      /^truncated: 15 bytes, shorter than the 16-byte header$/
    ],
    ['an unpacked size of 0', container(0, []), 'DOZU_DAMAGED', /unpacked size is 0/],
    ['a claim above 2^31 - 1', container(0xffffffff, []), 'DOZU_OVERSIZED', /4294967295 bytes/],
  ];
  for (const [name, bytes, code, reason] of cases) {
    test(name, () => refuses(() => readHeader(bytes), code, reason));
  }
});
