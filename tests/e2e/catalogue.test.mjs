// The catalogue screens in Chromium against the real server, on libraries
// written straight into its database.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { ApiClient, withServerAndBrowser } from './harness.mjs';
import { writeLibrary } from './libraryFixture.mjs';
import { player, signIn, waitUntil } from './playerSteps.mjs';

async function adminWithLibrary(server, count) {
  const admin = new ApiClient(server.base);
  await admin.register('admin');
  writeLibrary(server.workDir, count);
  return admin;
}

const scrollMainToBottom = (page) => page.evaluate(() => document.querySelector('main').scrollTo(0, 1e9));

test('the library loads every page while scrolling and filters what it has', () =>
  withServerAndBrowser('library', async ({ server, page }) => {
    await adminWithLibrary(server, 120);
    await signIn(page, server.base, 'admin');
    await page.goto(`${server.base}/library`);
    await page.getByText('120 songs in your library (50 loaded)').waitFor();
    await waitUntil('every page', async () => {
      await scrollMainToBottom(page);
      return (await page.getByText('120 songs in your library', { exact: true }).count()) > 0;
    });
    await page.getByPlaceholder('Filter songs...').fill('song 00011');
    await page.getByText('Showing 10 matching songs (of 120 total)').waitFor();
    assert.equal(await page.getByText('Scroll to load more').count(), 0);
  }));

test('a search plays a song and the idle screen then lists it', async (t) => {
  await withServerAndBrowser('search', async ({ server, page }) => {
    const admin = await adminWithLibrary(server, 20);
    if ((await admin.request('GET', '/api/search?q=x')).status === 404) {
      t.skip('the server has no search route yet');
      return;
    }
    await signIn(page, server.base, 'admin');
    await page.goto(`${server.base}/search`);
    await page.getByText('Start typing to search').waitFor();
    const field = page.getByPlaceholder('Search songs, artists, albums, or genres...');
    await field.fill('Fixture Song 000007');
    await page.getByRole('row', { name: /Fixture Song 000007/ }).click();
    await player(page).getByText('Fixture Song 000007').waitFor();
    await field.fill('');
    await page.getByText('Recent searches').waitFor();
    await page.getByRole('button', { name: /Fixture Song 000007/ }).waitFor();
  });
});

test('a playlist of 250 songs lists them all, removes one and is deleted after the confirmation', () =>
  withServerAndBrowser('playlist', async ({ server, page }) => {
    const admin = await adminWithLibrary(server, 250);
    const created = await admin.request('POST', '/api/playlists', { name: 'Big', description: '' });
    const songs = (await admin.request('GET', '/api/songs?limit=200')).json.songs;
    const rest = (await admin.request('GET', '/api/songs?limit=200&offset=200')).json.songs;
    const all = [...songs, ...rest];
    const ids = all.map((song) => song.id);
    const lastTitle = all[249].title;
    const added = await admin.request('POST', `/api/playlists/${created.json.id}/songs/batch`, { songIds: ids });
    assert.equal(added.status, 200, added.text);
    await signIn(page, server.base, 'admin');
    await page.goto(`${server.base}/playlist/${created.json.id}`);
    await page.getByRole('main').getByText('250 songs').waitFor();
    await waitUntil('the last song', async () => {
      await scrollMainToBottom(page);
      return (await page.getByText(lastTitle, { exact: true }).count()) > 0;
    });
    assert.ok((await page.getByRole('row').count()) < 150, 'rows are rendered only in view');
    const last = page.getByRole('row', { name: new RegExp(lastTitle) });
    await last.hover();
    await last.getByRole('button', { name: 'Remove from playlist' }).click();
    await page.getByRole('main').getByText('249 songs').waitFor();
    page.once('dialog', (dialog) => {
      assert.equal(dialog.message(), 'Are you sure you want to delete this playlist?');
      void dialog.accept();
    });
    await page.getByRole('button', { name: 'Delete playlist' }).click();
    await page.waitForURL((url) => url.pathname === '/');
    assert.equal((await admin.request('GET', `/api/playlists/${created.json.id}`)).status, 404);
  }));

test('album and artist pages show their songs and lead to each other', () =>
  withServerAndBrowser('album-artist', async ({ server, page }) => {
    await adminWithLibrary(server, 40);
    await signIn(page, server.base, 'admin');
    await page.goto(`${server.base}/album/fixture-album-1`);
    await page.getByRole('heading', { name: 'Fixture Album 1' }).waitFor();
    await page.getByText('- 10 songs').waitFor();
    await page.getByRole('link', { name: 'Fixture Artist 0' }).click();
    await page.getByRole('heading', { name: 'Fixture Artist 0' }).waitFor();
    await page.getByText('20 songs - 2 albums').waitFor();
    await page.getByRole('button', { name: 'Play All' }).click();
    await player(page).getByText(/Fixture Song 0000[01]/).waitFor();

    await page.getByRole('button', { name: 'Play less from this artist' }).click();
    await page.getByText('Updated artist recommendation hint').waitFor();
    await page.getByRole('button', { name: 'Clear "Play less" artist hint' }).waitFor();
    await page.getByRole('button', { name: 'Undo' }).click();
    await page.getByRole('button', { name: 'Play less from this artist' }).waitFor();
  }));

// What each home design must show of one GET /api/home reply: the top grid
// (songs of "last_played" then "recommendations", once each, at most 8), the
// hero (the first recommendation), and the quick picks and albums unless minimal.
async function expectHomeDesign(page, design, reply) {
  const items = (id) => reply.sections.find((section) => section.id === id).items.filter((song) => song.playable !== false);
  const topGrid = page.getByTestId('home-top-grid');
  const hero = page.getByTestId('home-hero');
  const heading = (name) => page.getByRole('heading', { name, exact: true, level: 2 });
  await page.getByRole('button', { name: design[0].toUpperCase() + design.slice(1), pressed: true }).waitFor();
  await heading('Last played').waitFor();
  await page.getByRole('button', { name: new RegExp(items('last_played')[0].title) }).first().waitFor();
  await heading('Recommendations').waitFor();
  if (design === 'classic') {
    const seen = new Set();
    const expected = [...items('last_played'), ...items('recommendations')]
      .filter((song) => !seen.has(song.id) && seen.add(song.id))
      .slice(0, 8)
      .map((song) => song.title);
    const shownTitles = (await topGrid.getByRole('button').allInnerTexts()).map((text) => text.replace('♪', '').trim());
    assert.deepEqual(shownTitles, expected);
  } else {
    assert.equal(await topGrid.count(), 0, `${design} shows no top grid`);
  }
  if (design === 'hero') {
    const pick = items('recommendations')[0];
    await hero.getByRole('heading', { name: pick.title }).waitFor();
    await hero.getByText('Try this').waitFor();
    await hero.getByText('From: Recommendations').waitFor();
  } else {
    assert.equal(await hero.count(), 0, `${design} shows no hero`);
  }
  const full = design !== 'minimal';
  assert.equal(await heading('Quick picks').count(), full ? 1 : 0, `quick picks in ${design}`);
  assert.equal(await heading('Albums').count(), full ? 1 : 0, `albums in ${design}`);
  if (full) await page.getByRole('button', { name: new RegExp(items('quick_picks')[0].title) }).first().waitFor();
}

test('each home design shows its own layout of the server data and survives a reload', () =>
  withServerAndBrowser('home-designs', async ({ server, page }) => {
    const admin = await adminWithLibrary(server, 40);
    const heard = (await admin.request('GET', '/api/songs?limit=1')).json.songs[0];
    const listen = { songId: heard.id, durationMs: 5000, listenMs: 5000, source: 'player', listeningMode: 'default' };
    assert.equal((await admin.request('POST', '/api/listen', listen)).status, 200);
    // The reply of the page shown last: a page left behind may still answer,
    // or have its body dropped by the navigation.
    let reply;
    let shownPage = 0;
    page.on('response', (response) => {
      if (new URL(response.url()).pathname !== '/api/home') return;
      const from = shownPage;
      response.json().then(
        (json) => from === shownPage && (reply = json),
        () => {},
      );
    });
    const showHome = async (load) => {
      shownPage += 1;
      reply = undefined;
      await load();
      await waitUntil('the home sections', () => reply !== undefined);
      return reply;
    };
    await signIn(page, server.base, 'admin');
    let shown = await showHome(() => page.goto(`${server.base}/`));
    await expectHomeDesign(page, 'classic', shown);
    assert.deepEqual(shown.sections.find((section) => section.id === 'last_played').items.map((song) => song.id), [heard.id]);

    for (const design of ['hero', 'minimal', 'classic']) {
      const entries = await page.evaluate(() => history.length);
      await page.getByRole('group', { name: 'Home design' }).getByRole('button', { name: new RegExp(design, 'i') }).click();
      await expectHomeDesign(page, design, shown);
      assert.equal(new URL(page.url()).searchParams.get('home'), design);
      assert.equal(await page.evaluate(() => history.length), entries, 'the choice replaces the history entry');
      assert.equal(await page.evaluate(() => localStorage.getItem('auralcrate-home-design')), design);
      shown = await showHome(() => page.reload());
      await expectHomeDesign(page, design, shown);
      shown = await showHome(() => page.goto(`${server.base}/`));
      await expectHomeDesign(page, design, shown);
    }
  }));

const songRow = (page, n) => page.getByRole('main').getByRole('row', { name: new RegExp(`Fixture Song ${String(n).padStart(6, '0')}`) });
// The title of the song whose row has the focus (its number changes to a glyph once it plays).
const focusedRowText = (page) =>
  page.evaluate(() =>
    document.activeElement?.getAttribute('role') === 'row' ? (/Fixture Song \d{6}/.exec(document.activeElement.textContent)?.[0] ?? '') : null,
  );
const focusInMenu = (page) => page.evaluate(() => !!document.activeElement?.closest('[role="menu"]'));

test('a click beside an open song menu only closes it; Escape closes menus and dialogs and gives the focus back', () =>
  withServerAndBrowser('menu-dismiss', async ({ server, page }) => {
    await adminWithLibrary(server, 6);
    await signIn(page, server.base, 'admin');
    await page.goto(`${server.base}/library`);
    await songRow(page, 0).click();
    await player(page).getByText('Fixture Song 000000').waitFor();

    // A right click opens the menu; a click on another row only closes it.
    await songRow(page, 4).click({ button: 'right' });
    await page.getByRole('menu').waitFor();
    await songRow(page, 1).click();
    await page.getByRole('menu').waitFor({ state: 'detached' });
    await page.waitForTimeout(1000);
    assert.equal(await player(page).getByTestId('player-title').innerText(), 'Fixture Song 000000');

    // Escape closes the menu, and the menu with its open submenu.
    await songRow(page, 1).click({ button: 'right' });
    await page.getByRole('menuitem', { name: 'Add to queue' }).waitFor();
    await page.keyboard.press('Escape');
    await page.getByRole('menu').waitFor({ state: 'detached' });
    await songRow(page, 1).click({ button: 'right' });
    await page.getByRole('menuitem', { name: 'Add to playlist' }).hover();
    await page.getByRole('menu').getByPlaceholder('Find a playlist').waitFor();
    // The submenu first, then its menu.
    await page.keyboard.press('Escape');
    await page.getByRole('menu').getByPlaceholder('Find a playlist').waitFor({ state: 'detached' });
    assert.equal(await page.getByRole('menu').count(), 1, 'Escape closed more than the submenu');
    await page.keyboard.press('Escape');
    await waitUntil('every menu to close', async () => (await page.getByRole('menu').count()) === 0, 5000);

    // The song editor holds the focus: Tab stays in it, Enter plays nothing
    // beneath it, and Escape gives the focus back to the row.
    await songRow(page, 2).click({ button: 'right' });
    await page.getByRole('menuitem', { name: 'Edit metadata' }).click();
    const editor = page.getByRole('dialog');
    await editor.getByText('Edit Song Metadata').waitFor();
    const focusInDialog = () => page.evaluate(() => !!document.activeElement?.closest('[role="dialog"]'));
    assert.ok(await focusInDialog(), 'the editor takes the focus');
    for (let i = 0; i < 10; i += 1) {
      await page.keyboard.press(i % 3 === 2 ? 'Shift+Tab' : 'Tab');
      assert.ok(await focusInDialog(), `Tab ${i} left the editor`);
    }
    await songRow(page, 3).evaluate((row) => row.focus());
    assert.ok(await focusInDialog(), 'a focus put beneath stays in the editor');
    await page.keyboard.press('Escape');
    await editor.waitFor({ state: 'detached' });
    assert.equal(await focusedRowText(page), 'Fixture Song 000002', 'the focus is back on the row');
    assert.equal(await player(page).getByTestId('player-title').innerText(), 'Fixture Song 000000');

    // The create-playlist dialog, from the sidebar and from the song menu.
    const create = page.getByRole('button', { name: 'Create playlist' });
    await create.click();
    await page.getByRole('dialog', { name: 'Create playlist' }).waitFor();
    await page.keyboard.press('Escape');
    await page.getByRole('dialog', { name: 'Create playlist' }).waitFor({ state: 'detached' });
    assert.equal(await page.evaluate(() => document.activeElement?.getAttribute('title')), 'Create playlist');
    await songRow(page, 1).click({ button: 'right' });
    await page.getByRole('menuitem', { name: 'Add to playlist' }).hover();
    await page.getByRole('menu').getByRole('menuitem', { name: 'Create playlist' }).click();
    await page.getByRole('dialog', { name: 'Create playlist' }).waitFor();
    await page.keyboard.press('Escape');
    await page.getByRole('dialog', { name: 'Create playlist' }).waitFor({ state: 'detached' });
    assert.equal(await player(page).getByTestId('player-title').innerText(), 'Fixture Song 000000');
  }));

test('song rows are one tab stop: the arrows move between them, Enter plays one and Shift+F10 opens its menu', () =>
  withServerAndBrowser('row-keys', async ({ server, page }) => {
    await adminWithLibrary(server, 6);
    await signIn(page, server.base, 'admin');
    await page.goto(`${server.base}/library`);
    await songRow(page, 5).waitFor();
    await page.getByPlaceholder('Filter songs...').focus();
    await page.keyboard.press('Tab');
    const first = await focusedRowText(page);
    assert.ok(first, 'a row takes the focus after the filter');
    await page.keyboard.press('ArrowDown');
    const second = await focusedRowText(page);
    assert.ok(second && second !== first, `the next row has the focus: ${second}`);
    await page.keyboard.press('ArrowUp');
    assert.equal(await focusedRowText(page), first);
    await page.keyboard.press('ArrowDown');

    await page.keyboard.press('Enter');
    await player(page).getByText(second).waitFor();

    await page.keyboard.press('Shift+F10');
    await page.getByRole('menuitem', { name: 'Add to queue' }).waitFor();
    assert.ok(await focusInMenu(page), 'the menu takes the focus');
    await page.keyboard.press('Escape');
    await page.getByRole('menu').waitFor({ state: 'detached' });
    assert.equal(await focusedRowText(page), second, 'the focus is back on the row');

    // One stop for the whole list: the next Tab leaves it.
    await page.keyboard.press('Tab');
    assert.equal(await focusedRowText(page), null);
  }));
