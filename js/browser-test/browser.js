// What the page's tests and its benchmark share: the page served on the loopback address, and
// Debian's Chromium driven headless through playwright-core, with an empty profile of its own.
//   DOZU_PLAYWRIGHT  the folder whose node_modules holds playwright-core
//   DOZU_CHROMIUM    the browser (default /usr/bin/chromium)
import {mkdtempSync, readFileSync, rmSync} from 'node:fs';
import {createServer} from 'node:http';
import {createRequire} from 'node:module';
import {tmpdir} from 'node:os';
import path from 'node:path';
import {fileURLToPath} from 'node:url';

const web = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../web');
const types = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.wasm': 'application/wasm',
};

// The page's folder on 127.0.0.1 at a free port; any path outside it is not found.
export async function servePage() {
  const server = createServer((request, response) => {
    const name = decodeURIComponent(new URL(request.url, 'http://x').pathname);
    const file = path.join(web, name === '/' ? 'index.html' : name);
    const type = types[path.extname(file)];
    if (!file.startsWith(web + path.sep) || !type) {
      response.writeHead(404).end();
      return;
    }
    try {
      const body = readFileSync(file);
      response.writeHead(200, {'Content-Type': type}).end(body);
    } catch {
      response.writeHead(404).end();
    }
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const origin = `http://127.0.0.1:${server.address().port}`;
  return {origin, close: () => new Promise((resolve) => server.close(resolve))};
}

export async function launchBrowser() {
  const folder = process.env.DOZU_PLAYWRIGHT;
  if (!folder) throw new Error('DOZU_PLAYWRIGHT names no folder with playwright-core');
  const {chromium} = createRequire(path.join(path.resolve(folder), 'index.js'))('playwright-core');
  const profile = mkdtempSync(path.join(tmpdir(), 'dozu-page-'));
  // Chromium's sandbox cannot start as root; anyone else keeps it.
  const asRoot = process.getuid?.() === 0;
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: process.env.DOZU_CHROMIUM ?? '/usr/bin/chromium',
    headless: true,
    chromiumSandbox: !asRoot,
    acceptDownloads: true,
    args: [
      '--headless',
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
    ],
  });
  return {
    context,
    close: async () => {
      await context.close();
      rmSync(profile, {recursive: true, force: true});
    },
  };
}

// The row of the page's list for a file, once its work has ended.
export async function finishedRow(page, name) {
  const row = page.locator(`li[data-name="${name}"]`).last();
  await row.locator('xpath=self::li[@data-state="done" or @data-state="failed"]').waitFor({
    timeout: 120000
  });
  return row;
}

// The bytes that the row's save button gives.
export async function savedBytes(page, row) {
  const [download] =
      await Promise.all([page.waitForEvent('download'), row.locator('button.save').click()]);
  return {
    name: download.suggestedFilename(),
    bytes: new Uint8Array(readFileSync(await download.path()))
  };
}

// Starts recording, in the page, each progress that the row for a file shows: its phase and the
// bar's value. Each message from the worker is a task of its own, so each value is seen.
export async function watchProgress(page, name) {
  await page.evaluate((name) => {
    window.progressShown ??= {};
    const shown = window.progressShown[name] = [];
    new MutationObserver((records) => {
      for (const {target} of records) {
        const row = target.closest('li');
        if (row?.dataset.name === name) shown.push([row.dataset.phase, target.value]);
      }
    }).observe(document.getElementById('results'), {
      subtree: true,
      attributes: true,
      attributeFilter: ['value'],
    });
  }, name);
  // The values shown so far in a phase, in order.
  return async (phase) => {
    const shown = await page.evaluate((name) => window.progressShown[name], name);
    return shown.filter(([seenPhase]) => seenPhase === phase).map(([, value]) => value);
  };
}
