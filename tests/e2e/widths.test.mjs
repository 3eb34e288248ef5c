// Every screen fits its window: at the desktop widths and the phone widths no
// route is wider than the window and none of its main areas scrolls sideways
// (rows of covers scroll inside themselves), the home design picker is in
// view, and the phone console's song rows keep their titles readable.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { ApiClient, nextForwardedFor, openBrowser, startServer } from './harness.mjs';
import { writeLibrary } from './libraryFixture.mjs';
import { signIn } from './playerSteps.mjs';

const desktopWidths = [1024, 1280, 1920, 2560];
const phoneWidths = [360, 390];
const longTitle = 'An Unusually Long Song Title That Needs Two Lines';
const adminTabs = ['Overview', 'Configuration', 'Library', 'Song Tools', 'Reports', 'Issues'];

// A library with a listen (so the home rows fill), a playlist and a long title.
async function preparedServer() {
  const server = await startServer();
  const admin = new ApiClient(server.base);
  await admin.register('admin');
  const { artistIds } = writeLibrary(server.workDir, 40);
  const songs = (await admin.request('GET', '/api/songs?limit=40')).json.songs;
  for (const song of songs.slice(0, 12)) {
    const listen = { songId: song.id, durationMs: 5000, listenMs: 5000, source: 'player', listeningMode: 'default' };
    assert.equal((await admin.request('POST', '/api/listen', listen)).status, 200);
  }
  const renamed = await admin.request('POST', `/api/admin/songs/${songs[0].id}/metadata`, { title: longTitle });
  assert.equal(renamed.status, 200, renamed.text);
  const playlist = await admin.request('POST', '/api/playlists', { name: 'Wide Playlist', description: '', songIds: songs.slice(0, 5).map((s) => s.id) });
  assert.equal(playlist.status, 200, playlist.text);
  const routes = ['/', '/search', '/library', '/recent', '/insights', `/playlist/${playlist.json.id}`, `/album/${songs[1].albumId}`, `/artist/${artistIds[0]}`, '/settings', '/admin', '/debug', '/debug-errors'];
  return { server, routes };
}

// How far the page and its scrolling areas reach past their boxes.
function overflow(page) {
  return page.evaluate(() => {
    const found = [];
    const root = document.scrollingElement;
    if (root.scrollWidth > window.innerWidth) found.push(`page ${root.scrollWidth} > ${window.innerWidth}`);
    for (const main of document.querySelectorAll('main')) {
      if (main.scrollWidth > main.clientWidth + 1) found.push(`main ${main.scrollWidth} > ${main.clientWidth}`);
    }
    return found;
  });
}

async function settle(page) {
  await page.waitForLoadState('networkidle').catch(() => {});
  await page.waitForTimeout(300);
}

async function expectFits(page, what) {
  await settle(page);
  assert.deepEqual(await overflow(page), [], what);
}

async function expectInView(page, locator, what) {
  const box = await locator.boundingBox();
  assert.ok(box, `${what} is shown`);
  const width = await page.evaluate(() => window.innerWidth);
  assert.ok(box.x >= 0 && box.x + box.width <= width, `${what} spans ${box.x}..${box.x + box.width} of ${width}`);
}

async function checkAdminTabs(page, base, what) {
  await page.goto(`${base}/admin`);
  await page.getByRole('heading', { name: 'Administration' }).waitFor();
  for (const name of adminTabs) {
    await page.getByRole('tab', { name: new RegExp(`^${name}`) }).click();
    if (name === 'Song Tools') {
      await page.getByPlaceholder('Search songs, artists, or albums...').fill('Unusually Long');
      const row = page.getByRole('listitem', { name: longTitle });
      await row.waitFor();
      // The whole title is shown, over two lines at most, not cut to a few letters.
      const title = row.getByText(longTitle, { exact: true });
      const cut = await title.evaluate((element) => element.scrollWidth > element.clientWidth || element.scrollHeight > element.clientHeight + 1);
      assert.equal(cut, false, `${what}: the Song Tools title is cut`);
      const artist = row.getByText(/^Fixture Artist 0 - Fixture Album 0$/);
      const artistCut = await artist.evaluate((element) => element.scrollWidth > element.clientWidth || element.scrollHeight > element.clientHeight + 1);
      assert.equal(artistCut, false, `${what}: the Song Tools artist is cut`);
    }
    await expectFits(page, `${what}, admin tab ${name}`);
  }
}

test('no desktop screen is wider than the window, and the design picker stays in view', async () => {
  const { server, routes } = await preparedServer();
  const browser = await openBrowser();
  const { page } = browser;
  try {
    await signIn(page, server.base, 'admin');
    for (const width of desktopWidths) {
      // One width loads about 230 files and API calls in some 15 s; one
      // address may make 600 requests a minute, so each width comes from an
      // address of its own or the later ones meet "Too Many Requests".
      await browser.context.setExtraHTTPHeaders({ 'X-Forwarded-For': nextForwardedFor() });
      await page.setViewportSize({ width, height: 900 });
      for (const route of routes) {
        await page.goto(server.base + route);
        await expectFits(page, `${route} at ${width} px`);
        if (route === '/') {
          await page.getByTestId('home-top-grid').waitFor();
          await expectInView(page, page.getByRole('group', { name: 'Home design' }), `the design picker at ${width} px`);
          await expectInView(page, page.getByRole('button', { name: 'Scroll right' }).first(), `a row arrow at ${width} px`);
        }
      }
      await checkAdminTabs(page, server.base, `${width} px`);
    }
    await page.getByRole('button', { name: 'Sign out' }).click();
    await page.waitForURL((url) => url.pathname === '/login');
    await expectFits(page, '/login');
    assert.deepEqual(browser.consoleErrors, []);
  } finally {
    await browser.close();
    await server.stop();
  }
});

test('no phone screen is wider than the window, and console rows keep their titles readable', async () => {
  const { server, routes } = await preparedServer();
  const phoneRoutes = routes.filter((route) => !/^\/(recent|insights|artist|debug)/.test(route));
  for (const width of phoneWidths) {
    const browser = await openBrowser({ contextOptions: { viewport: { width, height: 800 }, isMobile: true, hasTouch: true } });
    const { page } = browser;
    try {
      await page.goto(`${server.base}/login`);
      await page.getByPlaceholder('Enter your username').fill('admin');
      await page.getByPlaceholder('Enter your password').fill('secret1');
      await page.getByRole('button', { name: 'Sign In' }).click();
      await page.getByRole('navigation', { name: 'Tabs' }).waitFor();
      for (const route of phoneRoutes) {
        await page.goto(server.base + route);
        await expectFits(page, `${route} at ${width} px`);
        if (route === '/') await expectInView(page, page.getByRole('group', { name: 'Home design' }), `the design picker at ${width} px`);
      }
      await checkAdminTabs(page, server.base, `${width} px`);
      assert.deepEqual(browser.consoleErrors, []);
    } finally {
      await browser.close();
    }
  }
  await server.stop();
});
