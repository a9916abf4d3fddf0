// The page in headless Chromium: a corpus file packed to lzpack's bytes and saved, the saved
// container unpacked back, a large file whose bar moves while it is packed and unpacked, and a
// cut container refused with its reason and nothing to save; no request leaves the page's own
// origin.
import assert from 'node:assert/strict';
import {mkdtempSync, rmSync, writeFileSync} from 'node:fs';
import {tmpdir} from 'node:os';
import path from 'node:path';
import {after, before, test} from 'node:test';

import {corpusFiles, corpusRepeated, lzpackOrNull} from '../test/inputs.js';

import {finishedRow, launchBrowser, savedBytes, servePage, watchProgress} from './browser.js';

const lzpack = lzpackOrNull();
const corpus = corpusFiles();
let server;
let browser;
let page;
let folder;
const requests = [];

before(async () => {
  assert.ok(lzpack, 'DOZU_LZPACK names the lzpack to compare with');
  assert.ok(corpus.length > 0, 'DOZU_CORPUS_DIR names the corpus');
  folder = mkdtempSync(path.join(tmpdir(), 'dozu-page-files-'));
  server = await servePage();
  browser = await launchBrowser();
  browser.context.on('request', (request) => requests.push(request.url()));
  page = await browser.context.newPage();
  await page.goto(`${server.origin}/`);
});

after(async () => {
  await browser?.close();
  await server?.close();
  if (folder) rmSync(folder, {recursive: true, force: true});
});

test('a corpus file packs to lzpack\'s container, which unpacks back', async () => {
  const {name, bytes} = corpus.find((file) => file.name === 'alice29.txt') ?? corpus[0];
  const original = path.join(folder, name);
  writeFileSync(original, bytes);
  await page.locator('#pick').setInputFiles(original);
  const packedRow = await finishedRow(page, name);
  assert.equal(await packedRow.getAttribute('data-state'), 'done');
  const packed = await savedBytes(page, packedRow);
  assert.equal(packed.name, `${name}.dozu`);
  assert.deepEqual(packed.bytes, lzpack(bytes));

  const container = path.join(folder, packed.name);
  writeFileSync(container, packed.bytes);
  await page.locator('#pick').setInputFiles(container);
  const unpackedRow = await finishedRow(page, packed.name);
  assert.match(await unpackedRow.locator('.action').textContent(), /^unpacked$/);
  const unpacked = await savedBytes(page, unpackedRow);
  assert.equal(unpacked.name, name);
  assert.deepEqual(unpacked.bytes, bytes);
});

// The bar's values in a phase: they only grow, end full, and at least three come before the end.
function assertMoved(values, phase) {
  for (let i = 1; i < values.length; i++)
    assert.ok(values[i] > values[i - 1], `${phase}: ${values}`);
  assert.equal(values.at(-1), 1, `${phase}: ${values}`);
  assert.ok(
      new Set(values.filter((value) => value > 0 && value < 1)).size >= 3, `${phase}: ${values}`);
}

test('a large file\'s bar moves while it is packed and unpacked, to lzpack\'s bytes', async () => {
  const bytes = corpusRepeated(24 << 20);
  const name = 'large.bin';
  const original = path.join(folder, name);
  writeFileSync(original, bytes);
  const packing = await watchProgress(page, name);
  await page.locator('#pick').setInputFiles(original);
  const packedRow = await finishedRow(page, name);
  assertMoved(await packing('packing'), 'packing');
  const packed = await savedBytes(page, packedRow);
  assert.ok(Buffer.from(packed.bytes).equals(lzpack(bytes)));

  const container = path.join(folder, packed.name);
  writeFileSync(container, packed.bytes);
  const unpacking = await watchProgress(page, packed.name);
  await page.locator('#pick').setInputFiles(container);
  const unpackedRow = await finishedRow(page, packed.name);
  assertMoved(await unpacking('unpacking'), 'unpacking');
  assert.ok(Buffer.from((await savedBytes(page, unpackedRow)).bytes).equals(bytes));
});

test('a dropped cut container shows the reason and offers nothing to save', async () => {
  const whole = lzpack(corpus[0].bytes);
  const cut = Array.from(whole.subarray(0, whole.length - 1));
  await page.evaluate((bytes) => {
    const transfer = new DataTransfer();
    transfer.items.add(new File([new Uint8Array(bytes)], 'cut.dozu'));
    const drop = document.getElementById('drop');
    drop.dispatchEvent(new DragEvent('drop', {dataTransfer: transfer, bubbles: true}));
  }, cut);
  const row = await finishedRow(page, 'cut.dozu');
  assert.equal(await row.getAttribute('data-state'), 'failed');
  const reason = row.locator('.reason');
  assert.equal(await reason.getAttribute('data-code'), 'DOZU_TRUNCATED');
  assert.match(
      await reason.textContent(), /^truncated: the stream decodes to \d+ of its \d+ bytes$/);
  assert.equal(await row.locator('button.save').count(), 0);
});

test('no request leaves the page\'s own origin', () => {
  assert.ok(requests.length > 0);
  for (const url of requests) {
    assert.ok(url.startsWith(`${server.origin}/`) || url.startsWith(`blob:${server.origin}/`), url);
  }
});
