// The tests' inputs: the corpus, edge cases of the token stream, and lzpack to compare with.
import {execFileSync} from 'node:child_process';
import {accessSync, constants, readdirSync, readFileSync, statSync} from 'node:fs';
import path from 'node:path';
import {fileURLToPath} from 'node:url';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');

// The corpus files (DOZU_CORPUS_DIR, default ../shared/corpus beside the repository), without
// its Markdown notes; none where the folder is absent.
export function corpusFiles() {
  const folder = process.env.DOZU_CORPUS_DIR ?? path.join(root, '..', 'shared', 'corpus');
  let names;
  try {
    names = readdirSync(folder).sort();
  } catch {
    return [];
  }
  return names.map((name) => path.join(folder, name))
      .filter((file) => !file.endsWith('.md') && statSync(file).isFile())
      .map((file) => ({name: path.basename(file), bytes: new Uint8Array(readFileSync(file))}));
}

// size bytes of the corpus over and over: text, markup, tables and images, as a large file would
// mix them.
export function corpusRepeated(size) {
  const files = corpusFiles();
  if (files.length === 0) throw new Error('no corpus: set DOZU_CORPUS_DIR');
  const out = new Uint8Array(size);
  for (let at = 0, i = 0; at < size; i++) {
    const piece = files[i % files.length].bytes.subarray(0, size - at);
    out.set(piece, at);
    at += piece.length;
  }
  return out;
}

// Bytes from a fixed seed (xorshift32), the same on every run.
export function randomBytes(count, seed = 0x9e3779b9) {
  const out = new Uint8Array(count);
  let s = seed >>> 0;
  for (let i = 0; i < count; i++) {
    s ^= s << 13;
    s >>>= 0;
    s ^= s >>> 17;
    s ^= s << 5;
    s >>>= 0;
    out[i] = s & 0xff;
  }
  return out;
}

function repeated(piece, times) {
  const out = new Uint8Array(piece.length * times);
  for (let i = 0; i < times; i++) out.set(piece, i * piece.length);
  return out;
}

const distinct = (count) => Uint8Array.from({length: count}, (_, i) => i);
const run = (count, byte = 0x61) => new Uint8Array(count).fill(byte);

// Each input with what it puts on an edge of the token stream: the flag bytes' groups of 8, the
// encoder's longest match, the far form's reach of 2064 and inputs with nothing to match.
export const edgeInputs = [
  ['one byte', Uint8Array.of(0x61)],
  ['two bytes', Uint8Array.of(0x61, 0x62)],
  ['eight literals fill a token-flag byte', distinct(8)],
  ['nine literals open a second', distinct(9)],
  ['run of 2050', run(2050)],
  ['run of 2053', run(2053)],
  ['run of 100000 zero bytes', run(100000, 0)],
  ['period 16', repeated(distinct(16), 8)],
  ['period 17', repeated(distinct(17), 8)],
  ['random 2064 bytes repeated 4 times', repeated(randomBytes(2064), 4)],
  ['random 2065 bytes repeated 4 times', repeated(randomBytes(2065), 4)],
  ['random 300000 bytes', randomBytes(300000)],
];

// lzpack's container for bytes, from the program that DOZU_LZPACK names; null when it names none.
export function lzpackOrNull() {
  const program = process.env.DOZU_LZPACK;
  if (!program) return null;
  accessSync(program, constants.X_OK);
  return (bytes) =>
             new Uint8Array(execFileSync(program, ['-', '-'], {input: bytes, maxBuffer: 1 << 30}));
}
