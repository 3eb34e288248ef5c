// The library screen on large fixture libraries, in Chromium on loopback:
// scrolling 10,000 loaded songs, the first rows and further pages of 100,000,
// and the filter over 10,000. Run with a built e2e_server:
//   AURALCRATE_E2E_SERVER=build-test/tests/e2e_server node bench/webclient/library.mjs
import { loadavg } from 'node:os';
import { ApiClient, openBrowser, startServer } from '../../tests/e2e/harness.mjs';
import { writeLibrary } from '../../tests/e2e/libraryFixture.mjs';
import { signIn } from '../../tests/e2e/playerSteps.mjs';

const load = () => loadavg().map((value) => value.toFixed(1)).join(' ');
const percentile = (values, p) => [...values].sort((a, b) => a - b)[Math.min(values.length - 1, Math.floor(values.length * p))];

async function withLibrary(count, body) {
  const server = await startServer();
  const browser = await openBrowser();
  try {
    await new ApiClient(server.base).register('admin');
    const written = Date.now();
    writeLibrary(server.workDir, count);
    console.log(`fixture of ${count} songs written in ${Date.now() - written} ms`);
    await signIn(browser.page, server.base, 'admin');
    // The home page the sign-in lands on asks for recommendations, which take
    // seconds on a large library and hold the database meanwhile: the library
    // is measured once they are shown, not while the server still works on them.
    await browser.page.getByText('Pick up where you left off.').waitFor({ timeout: 120_000 });
    await body(browser.page, server);
  } finally {
    await browser.close();
    await server.stop();
  }
}

// Scrolls the page's scroll container until every song is loaded.
async function loadAll(page, total) {
  const pageTimes = [];
  for (;;) {
    const loaded = await page.evaluate(() => {
      const text = document.querySelector('main p')?.textContent ?? '';
      const match = /\((\d+) loaded\)/.exec(text);
      return match ? Number(match[1]) : null;
    });
    if (loaded === null) return pageTimes;
    const started = Date.now();
    await page.evaluate(() => document.querySelector('main').scrollTo(0, 1e9));
    await page.waitForFunction(
      (before) => {
        const text = document.querySelector('main p')?.textContent ?? '';
        const match = /\((\d+) loaded\)/.exec(text);
        return !match || Number(match[1]) > before;
      },
      loaded,
      { timeout: 30_000 },
    );
    pageTimes.push(Date.now() - started);
    if (pageTimes.length > total) throw new Error('paging does not end');
  }
}

await withLibrary(10_000, async (page, server) => {
  await page.goto(`${server.base}/library`);
  await page.getByText('10000 songs in your library (50 loaded)').waitFor({ timeout: 60_000 });
  await loadAll(page, 10_000);
  await page.getByText('10000 songs in your library', { exact: true }).waitFor();
  const frames = await page.evaluate(async () => {
    const main = document.querySelector('main');
    main.scrollTo(0, 0);
    const times = [];
    let rowsMax = 0;
    let last = performance.now();
    for (let i = 0; i < 300; i++) {
      main.scrollBy(0, main.clientHeight);
      await new Promise((resolve) => requestAnimationFrame(resolve));
      const now = performance.now();
      times.push(now - last);
      last = now;
      rowsMax = Math.max(rowsMax, document.querySelectorAll('[role="row"]').length);
    }
    return { times, rowsMax };
  });
  console.log(`10,000 songs: scroll frame p95 ${percentile(frames.times, 0.95).toFixed(1)} ms, p50 ${percentile(frames.times, 0.5).toFixed(1)} ms, at most ${frames.rowsMax} row elements; load average ${load()}`);

  const field = page.getByPlaceholder('Filter songs...');
  const filterTimes = [];
  for (const text of ['song 0099', 'artist 7', 'album 12']) {
    await field.fill('');
    await page.waitForTimeout(200);
    const ms = await page.evaluate(async (value) => {
      const input = document.querySelector('input[placeholder="Filter songs..."]');
      const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
      const started = performance.now();
      setter.call(input, value);
      input.dispatchEvent(new Event('input', { bubbles: true }));
      await new Promise((resolve) => {
        const check = () => (/Showing \d+ matching/.test(document.querySelector('main p')?.textContent ?? '') ? resolve() : requestAnimationFrame(check));
        check();
      });
      await new Promise((resolve) => requestAnimationFrame(resolve));
      return performance.now() - started;
    }, text);
    filterTimes.push(ms);
  }
  console.log(`10,000 songs: filter shown ${filterTimes.map((ms) => ms.toFixed(0)).join(', ')} ms after the last keystroke; load average ${load()}`);
});

await withLibrary(100_000, async (page, server) => {
  // The server's share of each call: from the request sent to the first byte
  // of the answer, and the whole answer.
  const calls = [];
  page.on('requestfinished', (request) => {
    const url = new URL(request.url());
    if (!url.pathname.startsWith('/api/songs')) return;
    const timing = request.timing();
    calls.push(`${url.pathname}${url.search} ${(timing.responseStart - timing.requestStart).toFixed(0)}/${timing.responseEnd.toFixed(0)} ms`);
  });
  // Polled in the page at each frame: a locator by role computes accessible
  // names on the page's own thread and would slow what it measures.
  const firstRowShown = () =>
    page.waitForFunction(() => /Fixture Song/.test(document.querySelector('[role="rowgroup"] [role="row"]')?.textContent ?? ''), null, {
      polling: 'raf',
      timeout: 60_000,
    });
  let started = Date.now();
  await page.goto(`${server.base}/library`);
  await firstRowShown();
  const firstRows = Date.now() - started;
  // The same from the sidebar, the page already loaded.
  await page.getByRole('link', { name: 'Home' }).click();
  await page.getByText('Pick up where you left off.').waitFor({ timeout: 60_000 });
  calls.push('(sidebar link)');
  started = Date.now();
  await page.getByRole('link', { name: 'Library' }).click();
  await firstRowShown();
  const firstRowsInApp = Date.now() - started;
  calls.push('(pages)');
  const pages = [];
  for (let i = 0; i < 10; i++) {
    const before = Date.now();
    const count = await page.evaluate(() => Number(/\((\d+) loaded\)/.exec(document.querySelector('main p')?.textContent ?? '')?.[1] ?? 0));
    await page.evaluate(() => document.querySelector('main').scrollTo(0, 1e9));
    await page.waitForFunction((n) => Number(/\((\d+) loaded\)/.exec(document.querySelector('main p')?.textContent ?? '')?.[1] ?? 0) > n, count, {
      polling: 'raf',
    });
    pages.push(Date.now() - before);
  }
  console.log(`100,000 songs: first rows ${firstRows} ms after loading the page, ${firstRowsInApp} ms after the sidebar link; pages appended in ${pages.join(', ')} ms (p50 ${percentile(pages, 0.5)} ms); load average ${load()}`);
  console.log(`  server wait / whole call: ${calls.join('; ').replaceAll('; (', ' (')}`);
});
