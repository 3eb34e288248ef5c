// The error reporter, the service worker and the manifest in Chromium against
// the real server: reports reach the administrators' listing, the worker keeps
// the page shell for offline use but never audio, ranges or sign-in replies,
// and sign-out leaves no API reply behind.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';
import { test } from 'node:test';
import { ApiClient, openBrowser, startServer, withServerAndBrowser } from './harness.mjs';
import { writeLibrary } from './libraryFixture.mjs';
import { prepare, signIn, waitUntil } from './playerSteps.mjs';

const reportPath = '/api/debug/errors';

async function listReports(admin, query) {
  const reply = await admin.request('GET', `/api/admin/debug/errors?noDefaultWindow=1&limit=200&${query}`);
  assert.equal(reply.status, 200, reply.text);
  return reply.json.rows;
}

// Every URL (path and query) held by any cache of the page's origin.
function cachedUrls(page) {
  return page.evaluate(async () => {
    const held = {};
    for (const name of await caches.keys()) {
      const cache = await caches.open(name);
      held[name] = (await cache.keys()).map((request) => {
        const url = new URL(request.url);
        return url.pathname + url.search;
      });
    }
    return held;
  });
}

// The list of built files the server's worker script carries.
async function buildFiles(base) {
  const worker = await (await fetch(`${base}/sw.js`)).text();
  const found = /export const buildFiles = (\[[^\]]*\]);/.exec(worker);
  assert.ok(found, 'the worker names the files of its build');
  return JSON.parse(found[1]);
}

async function waitForWorkerControl(page) {
  await page.evaluate(async () => {
    await navigator.serviceWorker.ready;
    if (navigator.serviceWorker.controller) return;
    await new Promise((resolve) => navigator.serviceWorker.addEventListener('controllerchange', resolve, { once: true }));
  });
}

test('errors raised in the page reach the server with the platform, network failures do not', () =>
  withServerAndBrowser('error-reports', async ({ server, page }) => {
    const admin = new ApiClient(server.base);
    await admin.register('admin');
    await signIn(page, server.base, 'admin');
    await page.evaluate(() => {
      console.error(new TypeError('Failed to fetch'));
      console.error('offline-test marker', new Error('marker boom'));
      const image = document.createElement('img');
      image.src = '/offline-test-missing.png';
      document.body.appendChild(image);
    });
    let rows = [];
    await waitUntil('the reports', async () => {
      rows = await listReports(admin, '');
      return rows.some((row) => row.message.includes('marker')) && rows.some((row) => row.message.includes('<img>'));
    });
    const marker = rows.find((row) => row.message.includes('marker'));
    assert.equal(marker.message, 'offline-test marker marker boom');
    assert.equal(marker.platform, 'desktop');
    assert.equal(marker.app_version, '0.4.1');
    assert.equal(marker.page, '/');
    assert.match(marker.stack_preview, /marker boom/);
    assert.match(marker.user_agent, /Chrome/);
    const image = rows.find((row) => row.message.includes('<img>'));
    assert.equal(image.message, `Resource failed to load: <img> ${server.base}/offline-test-missing.png`);
    assert.deepEqual(JSON.parse(image.context_json), { userId: null, tag: 'IMG', src: `${server.base}/offline-test-missing.png` });
    assert.equal(rows.filter((row) => /failed to fetch/i.test(row.message)).length, 0);
  }));

test('a thousand console.error calls in one task leave in one request of at most fifty events', (t) =>
  withServerAndBrowser('error-burst', async ({ server, page }) => {
    const admin = new ApiClient(server.base);
    await admin.register('admin');
    await signIn(page, server.base, 'admin');
    const batches = [];
    page.on('request', (request) => {
      if (request.method() === 'POST' && new URL(request.url()).pathname === reportPath) {
        batches.push(JSON.parse(request.postData()).events.length);
      }
    });
    const spent = await page.evaluate(() => {
      const started = performance.now();
      for (let i = 0; i < 1000; i++) console.error('burst', i);
      return performance.now() - started;
    });
    await waitUntil('the burst report', async () => (await listReports(admin, 'q=burst')).length > 0);
    await page.waitForTimeout(300);
    assert.deepEqual(batches, [50]);
    const rows = await listReports(admin, 'q=burst');
    assert.equal(rows.length, 50);
    assert.ok(rows.some((row) => row.message === 'burst 999'));
    // Reported, not asserted: most of the time goes to the browser's own
    // console (and the test's listener on it), and the machine may be busy.
    t.diagnostic(`1000 console.error calls: ${spent.toFixed(1)} ms`);
  }));

test('the service worker keeps the shell for offline use and never audio, ranges or sign-in replies', async () => {
  let server = await startServer();
  const browser = await openBrowser();
  const { page } = browser;
  try {
    const { songs } = await prepare(server, [{ title: 'Cached Tone', artist: 'Tester', album: 'Tones' }]);
    const song = songs[0];
    await signIn(page, server.base, 'admin');
    await waitForWorkerControl(page);
    await page.reload();
    await page.getByRole('button', { name: 'Sign out' }).waitFor();
    const statuses = await page.evaluate(async (id) => {
      const audio = new Audio(`/api/stream/${id}`);
      await new Promise((resolve) => {
        audio.addEventListener('canplay', resolve, { once: true });
        audio.addEventListener('error', resolve, { once: true });
        audio.load();
      });
      const whole = await fetch(`/api/stream/${id}`);
      await whole.arrayBuffer();
      const part = await fetch(`/api/stream/${id}`, { headers: { Range: 'bytes=0-99' } });
      await part.arrayBuffer();
      const rangedRead = await fetch('/api/songs?ranged=1', { headers: { Range: 'bytes=0-9' } });
      await rangedRead.text();
      const read = await fetch('/api/songs?offline=1');
      await read.text();
      return [whole.status, part.status, rangedRead.status, read.status];
    }, song.id);
    assert.deepEqual(statuses, [200, 206, 200, 200]);

    const held = await cachedUrls(page);
    assert.deepEqual(Object.keys(held).sort(), ['auralcrate-precache-v2', 'auralcrate-runtime-v2']);
    // The page shell and every file of the build, kept when the worker installed.
    const built = await buildFiles(server.base);
    assert.ok(built.some((file) => /^\/assets\/LoginPage-.*\.js$/.test(file)), `the build list: ${built}`);
    assert.deepEqual(held['auralcrate-precache-v2'].sort(), [...new Set(['/', '/index.html', '/manifest.webmanifest', ...built])].sort());
    const all = Object.values(held).flat();
    assert.ok(all.includes('/api/songs?offline=1'), `an API read is kept: ${all}`);
    assert.ok(all.some((url) => url.startsWith('/assets/')), `the scripts are kept: ${all}`);
    assert.deepEqual(all.filter((url) => url.toLowerCase().startsWith('/api/stream/')), []);
    assert.deepEqual(all.filter((url) => url.startsWith('/api/auth/')), []);
    assert.ok(!all.includes('/api/songs?ranged=1'), 'a range request was kept');

    // Offline: the server is gone, the page shell and the kept read remain.
    const { workDir, port } = server;
    await server.stop({ keepFiles: true });
    const offline = await page.goto(`${server.base}/library`);
    assert.equal(offline.status(), 200);
    assert.ok(offline.fromServiceWorker());
    assert.equal(await page.title(), 'auralcrate');
    await page.locator('#root > *').first().waitFor();
    const kept = await page.evaluate(async () => {
      const reply = await fetch('/api/songs?offline=1');
      return [reply.status, (await reply.json()).songs.length];
    });
    assert.deepEqual(kept, [200, 1]);
    const streamOffline = await page.evaluate(() =>
      fetch('/api/stream/x').then(
        () => 'answered',
        () => 'failed',
      ),
    );
    assert.equal(streamOffline, 'failed');

    // Back online: signing out deletes every kept API reply.
    server = await startServer({ workDir, port });
    await page.goto(`${server.base}/`);
    await page.getByRole('button', { name: 'Sign out' }).click();
    await page.waitForURL((url) => url.pathname === '/login');
    await page.getByText('Sign in to your account').waitFor();
    const afterSignOut = Object.values(await cachedUrls(page)).flat();
    assert.deepEqual(afterSignOut.filter((url) => url.startsWith('/api/')), []);
    assert.deepEqual(browser.consoleErrors, []);
  } finally {
    await browser.close();
    await server.stop();
  }
});

// Offline, a signed-in user reloads: the shell, the user and the screens'
// kept reads come back; a screen never visited says it is offline instead of
// crashing. Sign-out then leaves nothing to open offline but the sign-in page.
test('an offline reload opens as the signed-in user with the kept reads of each visited screen', async () => {
  let server = await startServer();
  const browser = await openBrowser();
  const { page } = browser;
  const offlineNote = () => page.getByText('Offline: the server cannot be reached', { exact: false });
  // With the server stopped nothing else holds the test's event loop open
  // while it waits on the page.
  const keepAlive = setInterval(() => {}, 1000);
  try {
    const admin = new ApiClient(server.base);
    await admin.register('admin');
    writeLibrary(server.workDir, 20);
    const song = (await admin.request('GET', '/api/songs?limit=1')).json.songs[0];
    const listen = { songId: song.id, durationMs: 5000, listenMs: 5000, source: 'player', listeningMode: 'default' };
    assert.equal((await admin.request('POST', '/api/listen', listen)).status, 200);
    await signIn(page, server.base, 'admin');
    await waitForWorkerControl(page);
    await page.reload();
    await page.getByTestId('home-top-grid').waitFor();
    await page.getByRole('link', { name: 'Library', exact: true }).click();
    await page.getByText('Fixture Song 000000').first().waitFor();
    await page.getByRole('link', { name: 'Admin', exact: true }).click();
    await page.getByLabel('Total Songs').getByText('20').waitFor();
    assert.equal(await offlineNote().count(), 0, 'no offline note while the server answers');

    const { workDir, port } = server;
    await server.stop({ keepFiles: true });
    for (const path of ['/', '/library', '/admin']) {
      await page.goto(`${server.base}${path}`);
      await page.getByRole('button', { name: 'Sign out' }).waitFor();
      await page.getByTitle('Settings').getByText('admin', { exact: true }).waitFor();
      await offlineNote().waitFor();
      if (path === '/') await page.getByTestId('home-top-grid').getByText(song.title).waitFor();
      if (path === '/library') await page.getByText('Fixture Song 000000').first().waitFor();
      if (path === '/admin') await page.getByLabel('Total Songs').getByText('20').waitFor();
    }
    // A screen not visited before: its script was kept, its data was not.
    await page.getByRole('link', { name: 'Insights' }).click();
    await offlineNote().waitFor();
    await page.getByRole('link', { name: 'Search' }).click();
    await page.getByTitle('Settings').click();
    await page.waitForTimeout(1500);
    assert.equal(await page.getByText('Something went wrong').count(), 0);

    server = await startServer({ workDir, port });
    await page.goto(`${server.base}/`);
    await page.getByTestId('home-top-grid').waitFor();
    assert.equal(await offlineNote().count(), 0, 'the note leaves once the server answers');
    await page.getByRole('button', { name: 'Sign out' }).click();
    await page.waitForURL((url) => url.pathname === '/login');
    await server.stop();
    server = null;
    await page.reload();
    await page.getByText('Sign in to your account').waitFor();
    assert.equal(await page.evaluate(() => localStorage.getItem('auralcrate-signed-in-user')), null);
    assert.deepEqual(Object.values(await cachedUrls(page)).flat().filter((url) => url.startsWith('/api/')), []);
    assert.equal(await page.getByText('Something went wrong').count(), 0);
    assert.deepEqual(browser.consoleErrors, []);
  } finally {
    clearInterval(keepAlive);
    await browser.close();
    await server?.stop();
  }
});

test('the manifest, the icons and the worker script are served as the browser needs them', async () => {
  const server = await startServer();
  try {
    const manifest = await fetch(`${server.base}/manifest.webmanifest`);
    assert.equal(manifest.headers.get('content-type'), 'application/manifest+json');
    assert.deepEqual(await manifest.json(), {
      id: '/',
      name: 'auralcrate',
      short_name: 'auralcrate',
      description: 'Self-hosted music streaming',
      start_url: '/',
      scope: '/',
      display: 'standalone',
      background_color: '#0b0b0f',
      theme_color: '#0b0b0f',
      icons: [
        { src: '/icons/icon-192.png', sizes: '192x192', type: 'image/png' },
        { src: '/icons/icon-512.png', sizes: '512x512', type: 'image/png' },
      ],
    });
    for (const size of [192, 512]) {
      const icon = await fetch(`${server.base}/icons/icon-${size}.png`);
      assert.equal(icon.headers.get('content-type'), 'image/png');
      const bytes = Buffer.from(await icon.arrayBuffer());
      assert.equal(bytes.subarray(1, 4).toString(), 'PNG');
      assert.deepEqual([bytes.readUInt32BE(16), bytes.readUInt32BE(20)], [size, size]);
    }
    const worker = await fetch(`${server.base}/sw.js`);
    assert.equal(worker.status, 200);
    assert.equal(worker.headers.get('content-type'), 'text/javascript');
    assert.match(await worker.text(), /auralcrate-runtime-/);
    const shell = await (await fetch(`${server.base}/`)).text();
    assert.match(shell, /<link rel="manifest" href="\/manifest.webmanifest"/);
  } finally {
    await server.stop();
  }
});

test('when the server answers again the offline note clears by itself and the reads are fetched anew', async () => {
  let server = await startServer();
  const browser = await openBrowser();
  const { page } = browser;
  const offlineNote = () => page.getByText('Offline: the server cannot be reached', { exact: false });
  const keepAlive = setInterval(() => {}, 1000);
  try {
    const admin = new ApiClient(server.base);
    await admin.register('admin');
    await signIn(page, server.base, 'admin');
    await waitForWorkerControl(page);
    await page.reload();
    await page.getByRole('button', { name: 'Sign out' }).waitFor();

    const { workDir, port } = server;
    await server.stop({ keepFiles: true });
    await page.reload();
    await offlineNote().waitFor();
    // Made while this page was away: only a fresh read can show it.
    execFileSync('sqlite3', [
      join(workDir, 'auralcrate.db'),
      "INSERT INTO playlists (id, user_id, name, description, created_at, updated_at) " +
        "SELECT 'back-online', id, 'Made Meanwhile', '', strftime('%s','now'), strftime('%s','now') FROM users WHERE username = 'admin'",
    ]);
    const answered = [];
    page.on('response', (response) => {
      const url = new URL(response.url());
      if (url.pathname.startsWith('/api/') && response.status() === 200 && !response.headers()['x-auralcrate-offline-copy']) {
        answered.push(url.pathname);
      }
    });

    server = await startServer({ workDir, port });
    // No navigation: the page notices by itself.
    await offlineNote().waitFor({ state: 'detached', timeout: 15_000 });
    await page.getByRole('region', { name: 'Playlists' }).getByText('Made Meanwhile').waitFor({ timeout: 15_000 });
    assert.ok(answered.includes('/api/playlists'), `fresh reads: ${answered}`);
    assert.deepEqual(browser.consoleErrors, []);
  } finally {
    clearInterval(keepAlive);
    await browser.close();
    await server?.stop();
  }
});
