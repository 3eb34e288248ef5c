// The sign-in screen on a cold first load: how much script it needs and how
// soon the user name can be typed, measured from the start of navigation.
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';
import { gzipSync } from 'node:zlib';
import { ApiClient, artifactsDir, openBrowser, startServer } from './harness.mjs';

const runs = 5;
const scriptBudgetBytes = 150 * 1024;
const usernameBudgetMs = 1000;
// A machine busy with other work (parallel test runs, other builds) cannot
// measure the budget, so the time is only reported; AURALCRATE_PERF_STRICT=1
// holds a run on a quiet machine to the budget.
const strict = process.env.AURALCRATE_PERF_STRICT === '1';

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

async function coldLoad(base) {
  const browser = await openBrowser();
  try {
    const scripts = new Map();
    browser.page.on('response', async (response) => {
      if (response.request().resourceType() !== 'script') return;
      const body = await response.body().catch(() => null);
      if (body) scripts.set(response.url(), gzipSync(body).length);
    });
    // Recorded by the page itself, so the reading costs no round trip.
    await browser.page.addInitScript(() => {
      const check = () => {
        const field = document.querySelector('input[name="username"]');
        if (field && !field.disabled && window.__usernameEnabledAt === undefined) {
          window.__usernameEnabledAt = performance.now();
        }
      };
      new MutationObserver(check).observe(document, { childList: true, subtree: true, attributes: true });
    });
    await browser.page.goto(`${base}/login`);
    await browser.page.waitForFunction(() => window.__usernameEnabledAt !== undefined);
    await browser.page.waitForLoadState('networkidle');
    const enabledAt = await browser.page.evaluate(() => window.__usernameEnabledAt);
    const scriptGzip = [...scripts.values()].reduce((sum, size) => sum + size, 0);
    return { enabledAt, scriptGzip, scripts: [...scripts.keys()].map((url) => new URL(url).pathname) };
  } finally {
    await browser.close();
  }
}

test('the sign-in screen loads within its script and time budgets', async () => {
  const server = await startServer();
  try {
    await new ApiClient(server.base).register('admin');
    const results = [];
    for (let i = 0; i < runs; i++) results.push(await coldLoad(server.base));
    const summary = {
      scriptGzipBytes: median(results.map((r) => r.scriptGzip)),
      usernameEnabledMs: Math.round(median(results.map((r) => r.enabledAt))),
      usernameEnabledRunsMs: results.map((r) => Math.round(r.enabledAt)),
      scripts: results[0].scripts,
    };
    mkdirSync(artifactsDir, { recursive: true });
    writeFileSync(join(artifactsDir, 'sign-in-performance.json'), JSON.stringify(summary, null, 2));
    console.log(`sign-in screen: ${(summary.scriptGzipBytes / 1024).toFixed(1)} kB of script (gzip), username enabled after ${summary.usernameEnabledMs} ms (median of ${runs}: ${summary.usernameEnabledRunsMs.join(', ')})`);
    assert.ok(summary.scriptGzipBytes <= scriptBudgetBytes, `script ${summary.scriptGzipBytes} B over ${scriptBudgetBytes} B`);
    if (strict) assert.ok(summary.usernameEnabledMs <= usernameBudgetMs, `username enabled after ${summary.usernameEnabledMs} ms`);
  } finally {
    await server.stop();
  }
});
