// A browser that believes it is offline while the server answers: a machine
// with only loopback up (Wi-Fi off, the server on the same machine) reports
// navigator.onLine false. An init script makes it so here; it fires no
// event, as such a machine fires none. Every screen must load all the same.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { ApiClient, openBrowser, startServer } from './harness.mjs';
import { writeLibrary } from './libraryFixture.mjs';
import { signIn } from './playerSteps.mjs';

const phone = { viewport: { width: 390, height: 844 }, isMobile: true, hasTouch: true };

async function believeOffline(context) {
  await context.addInitScript(() => {
    Object.defineProperty(Navigator.prototype, 'onLine', { configurable: true, get: () => false });
  });
}

async function serverWithLibrary() {
  const server = await startServer();
  const admin = new ApiClient(server.base);
  await admin.register('admin');
  writeLibrary(server.workDir, 30);
  const song = (await admin.request('GET', '/api/songs?limit=1')).json.songs[0];
  const listen = { songId: song.id, durationMs: 5000, listenMs: 5000, source: 'player', listeningMode: 'default' };
  assert.equal((await admin.request('POST', '/api/listen', listen)).status, 200);
  return server;
}

async function withOfflineBrowser(options, body) {
  const server = await serverWithLibrary();
  const browser = await openBrowser(options);
  try {
    await believeOffline(browser.context);
    await body({ server, page: browser.page });
    assert.deepEqual(browser.consoleErrors, []);
  } finally {
    await browser.close();
    await server.stop();
  }
}

test('believed offline, the desktop signs in and shows home, library and the console', () =>
  withOfflineBrowser({}, async ({ server, page }) => {
    await signIn(page, server.base, 'admin');
    assert.equal(await page.evaluate(() => navigator.onLine), false);
    await page.getByTestId('home-top-grid').waitFor();
    await page.getByRole('heading', { name: 'Quick picks' }).waitFor();
    await page.getByRole('link', { name: 'Library', exact: true }).click();
    await page.getByRole('heading', { name: 'Library', exact: true, level: 1 }).waitFor();
    await page.getByText('Fixture Song 000000').first().waitFor();
    await page.getByRole('link', { name: 'Admin', exact: true }).click();
    await page.getByRole('heading', { name: 'Administration' }).waitFor();
    await page.getByLabel('Total Songs').getByText('30').waitFor();
    assert.equal(await page.getByText('Offline: the server cannot be reached', { exact: false }).count(), 0);
  }));

test('believed offline, the phone signs in and shows home, library and the console', () =>
  withOfflineBrowser({ contextOptions: phone }, async ({ server, page }) => {
    await page.goto(`${server.base}/login`);
    await page.getByPlaceholder('Enter your username').fill('admin');
    await page.getByPlaceholder('Enter your password').fill('secret1');
    await page.getByRole('button', { name: 'Sign In' }).click();
    assert.equal(await page.evaluate(() => navigator.onLine), false);
    await page.getByRole('heading', { name: /^Good (morning|afternoon|evening), admin$/ }).waitFor();
    await page.getByText('Fixture Song 000000').first().waitFor();
    await page.goto(`${server.base}/library`);
    await page.getByRole('heading', { name: 'Your Library' }).waitFor();
    await page.getByRole('tab', { name: 'Albums', exact: true }).tap();
    await page.getByText('Fixture Album 0', { exact: true }).first().waitFor();
    await page.goto(`${server.base}/admin`);
    await page.getByRole('heading', { name: 'Administration' }).waitFor();
    await page.getByLabel('Total Songs').getByText('30').waitFor();
  }));
