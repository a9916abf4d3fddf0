// A large file packed in the page in headless Chromium: the time until its row is done, the
// codec's own time, the progress the row showed on the way, and the longest gap between two
// ticks of a 50 ms timer on the page's thread, which stays small while the worker packs; then
// the same for the saved container unpacked.
// Run: DOZU_PLAYWRIGHT=DIR DOZU_CORPUS_DIR=DIR node bench/page_large.js [MB]   (default 50)
import {mkdtempSync, rmSync, writeFileSync} from 'node:fs';
import {tmpdir} from 'node:os';
import path from 'node:path';

import {finishedRow, launchBrowser, savedBytes, servePage, watchProgress} from '../browser-test/browser.js';
import {corpusRepeated} from '../test/inputs.js';

const megabytes = Number(process.argv[2] ?? 50);
const size = megabytes * 1000 * 1000;
const input = corpusRepeated(size);
const folder = mkdtempSync(path.join(tmpdir(), 'dozu-page-large-'));
const file = path.join(folder, `large-${megabytes}MB.bin`);
writeFileSync(file, input);

const server = await servePage();
const browser = await launchBrowser();
try {
  const page = await browser.context.newPage();
  await page.goto(`${server.origin}/`);
  await page.evaluate(() => {
    let last = performance.now();
    window.longestGap = 0;
    setInterval(() => {
      const now = performance.now();
      window.longestGap = Math.max(window.longestGap, now - last);
      last = now;
    }, 50);
  });
  const packProgress = await watchProgress(page, path.basename(file));
  const shown = new Set();
  const start = Date.now();
  await page.locator('#pick').setInputFiles(file);
  const row = page.locator('li').last();
  const watch = setInterval(async () => {
    const text = await row.locator('.status').textContent().catch(() => '');
    shown.add(text.replace(/[\d.]+ s$/, '').trim());
  }, 100);
  await finishedRow(page, path.basename(file));
  const seconds = (Date.now() - start) / 1000;
  clearInterval(watch);
  const result = await row.locator('.status').textContent();
  const longestGap = await page.evaluate(() => window.longestGap);
  console.log(`${megabytes} MB in the page: done after ${seconds.toFixed(2)} s; ${result}`);
  console.log(`states shown: ${[...shown].filter(Boolean).join(' | ')}`);
  console.log(`longest gap between 50 ms ticks on the page's thread: ${longestGap.toFixed(0)} ms`);
  const packing = await packProgress('packing');
  console.log(`the bar while packing: ${packing.length} values, ${
      packing.map((value) => value.toFixed(2)).join(' ')}`);

  // The saved container back through the page.
  const saved = await savedBytes(page, row);
  const container = path.join(folder, saved.name);
  writeFileSync(container, saved.bytes);
  const unpackProgress = await watchProgress(page, saved.name);
  const unpackStart = Date.now();
  await page.locator('#pick').setInputFiles(container);
  const unpackedRow = await finishedRow(page, saved.name);
  const unpackSeconds = (Date.now() - unpackStart) / 1000;
  const unpacked = await unpackedRow.locator('.status').textContent();
  console.log(`and unpacked: done after ${unpackSeconds.toFixed(2)} s; ${unpacked}`);
  console.log(`the bar while unpacking: ${(await unpackProgress('unpacking')).length} values`);
} finally {
  await browser.close();
  await server.close();
  rmSync(folder, {recursive: true, force: true});
}
