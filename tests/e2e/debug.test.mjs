// The database inspector and the client-error viewer in Chromium against the
// real server, including markup in stored data that must stay text.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';
import { test } from 'node:test';
import { ApiClient, withServerAndBrowser } from './harness.mjs';
import { signIn, waitUntil } from './playerSteps.mjs';

const injection = '<img src=x onerror=alert(1)>';

function sqlite(server, statement) {
  return execFileSync('sqlite3', [join(server.workDir, 'auralcrate.db'), statement], { encoding: 'utf8' }).trim();
}

// Answers the inspector's drop prompt with DELETE and records every dialog;
// a dialog saying "1" would be the injected script running.
function recordDialogs(page) {
  const dialogs = [];
  page.on('dialog', (dialog) => {
    dialogs.push({ type: dialog.type(), message: dialog.message() });
    if (dialog.type() === 'prompt') void dialog.accept(dialog.message().startsWith('Are you sure') ? 'DELETE' : dialog.defaultValue());
    else void dialog.accept();
  });
  return dialogs;
}

const pinnedTitles = [
  'songs (sample)', 'settings', 'pending_metadata (latest)', 'users (safe columns)', 'sessions (latest)',
  'listening_history (latest)', 'playlists (latest)', 'artists (latest)', 'genres', 'artist_genres (names, genres)',
  'playlist_songs (by newest)', 'cache (latest)', 'user_preferences', 'song_artists (latest links)', 'genre_top_map',
];

const injectedImages = (page) => page.locator('img[src="x"]').count();

test('the inspector loads the pinned entries, runs a SELECT and drops a table it found', () =>
  withServerAndBrowser('debug-inspector', async ({ server, page }) => {
    const admin = new ApiClient(server.base);
    await admin.register('admin');
    await admin.setSettings({ spotifyClientSecret: 'do-not-show' });
    sqlite(server, `CREATE TABLE "odd""name" (note TEXT); INSERT INTO "odd""name" VALUES ('${injection}');`);
    const dialogs = recordDialogs(page);
    const queries = [];
    page.on('request', (request) => {
      if (new URL(request.url()).pathname === '/api/admin/dbg/db-query') queries.push(JSON.parse(request.postData()).query);
    });
    await signIn(page, server.base, 'admin');
    await page.goto(`${server.base}/debug`);
    await page.getByRole('heading', { name: 'Database Inspector' }).waitFor();
    const nav = page.getByRole('navigation', { name: 'Inspector entries' });

    // Every pinned statement runs against the real schema.
    for (const title of pinnedTitles) {
      await nav.getByRole('button', { name: title, exact: true }).click();
      await page.getByRole('region', { name: title, exact: true }).getByText(/^\d+ rows$/).waitFor();
    }
    assert.equal(queries.length, 16, queries.join('\n'));
    await nav.getByRole('button', { name: 'users (safe columns)' }).click();
    const users = page.getByRole('region', { name: 'users (safe columns)' });
    await users.getByRole('cell', { name: 'admin', exact: true }).waitFor();
    assert.equal(await users.getByText('1 rows').count(), 1);
    await nav.getByRole('button', { name: 'settings', exact: true }).click();
    const settings = page.getByRole('region', { name: 'settings' });
    await settings.getByRole('cell', { name: 'unprocessedDir' }).waitFor();
    assert.equal(sqlite(server, `SELECT count(*) FROM settings WHERE key = 'spotifyClientSecret';`), '1');
    assert.equal(await settings.getByRole('cell', { name: 'spotifyClientSecret' }).count(), 0);
    assert.equal(await settings.getByText('do-not-show').count(), 0);

    await nav.getByRole('button', { name: 'Custom SELECT' }).click();
    await page.getByRole('textbox', { name: 'SQL statement' }).fill('SELECT 6 * 7 AS answer;');
    await page.getByRole('button', { name: 'Execute Query' }).click();
    const results = page.getByRole('region', { name: 'Query Results' });
    await results.getByRole('columnheader', { name: 'answer' }).waitFor();
    await results.getByRole('cell', { name: '42' }).waitFor();

    await page.getByRole('button', { name: 'Load Auto' }).click();
    await nav.getByRole('button', { name: 'odd"name (auto)' }).click();
    const odd = page.getByRole('region', { name: 'odd"name (auto)' });
    await odd.getByRole('cell', { name: injection }).waitFor();
    assert.ok(queries.includes('SELECT * FROM "odd""name" LIMIT 25;'));
    assert.equal(await injectedImages(page), 0);

    await odd.getByRole('button', { name: 'Delete Table' }).click();
    await waitUntil('the drop alert', () => dialogs.some((d) => d.message === 'Table odd"name deleted successfully.'));
    assert.deepEqual(dialogs[0], {
      type: 'prompt',
      message: 'Are you sure you want to delete the table "odd"name"? This action cannot be undone. Type "DELETE" to confirm.',
    });
    assert.equal(sqlite(server, `SELECT count(*) FROM sqlite_master WHERE name = 'odd"name';`), '0');
    assert.equal(sqlite(server, `SELECT count(*) FROM sqlite_master WHERE name = 'users';`), '1');
    assert.ok(!dialogs.some((d) => d.message === '1'));
  }));

test('the viewer lists a report sent from the page, finds it by id and shows markup as text', () =>
  withServerAndBrowser('debug-errors', async ({ server, page }) => {
    const admin = new ApiClient(server.base);
    await admin.register('admin');
    const dialogs = recordDialogs(page);
    await signIn(page, server.base, 'admin');
    const sent = await page.evaluate(async (text) => {
      const events = [
        { platform: 'web', appVersion: '0.4.1', page: '/search', name: 'TypeError', message: `boom ${text}`, stackTrace: `TypeError: ${text}\n    at run (app.js:1:1)`, context: { note: text } },
        { platform: 'ios', message: 'plain failure' },
      ];
      const reply = await fetch('/api/debug/errors', { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ events }) });
      return reply.json();
    }, injection);
    assert.equal(sent.ids.length, 2);

    await page.goto(`${server.base}/debug-errors`);
    await page.getByRole('heading', { name: 'Debug Errors' }).waitFor();
    await page.getByRole('cell', { name: 'plain failure' }).waitFor();
    assert.equal(await page.getByTestId('total-events').innerText(), '2');
    await page.getByPlaceholder('Search ID (UUID)...').fill(sent.ids[0]);
    const detail = page.getByRole('dialog', { name: 'Error details' });
    await detail.getByText(`ID: ${sent.ids[0]}`).waitFor();
    await detail.getByRole('heading', { name: `boom ${injection}` }).waitFor();
    assert.equal(await detail.getByText('web', { exact: true }).count(), 1);
    assert.match(await detail.getByRole('region', { name: 'Stack Trace' }).innerText(), new RegExp(`TypeError: ${injection.replace(/[()]/g, '\\$&')}`));
    assert.match(await detail.getByRole('region', { name: 'Context (JSON)' }).innerText(), /\{"note":"<img src=x onerror=alert\(1\)>"\}/);
    assert.equal(await injectedImages(page), 0);
    await detail.getByRole('button', { name: 'Dismiss' }).click();

    await page.getByPlaceholder('Search ID (UUID)...').fill('');
    await detail.waitFor({ state: 'detached' });
    await page.getByRole('cell', { name: 'plain failure' }).waitFor();
    // By keyboard: the rows follow the filters in the Tab order, Enter opens
    // one, and closing the details gives its row the focus back.
    const focusedEvent = () => page.evaluate(() => document.activeElement?.getAttribute('data-event-id') ?? null);
    await page.getByRole('combobox', { name: 'Page size' }).focus();
    for (let i = 0; i < 5 && !(await focusedEvent()); i++) await page.keyboard.press('Tab');
    const reached = await focusedEvent();
    assert.ok(reached, 'Tab reached no row of the table');
    await page.keyboard.press('Enter');
    await detail.getByText(`ID: ${reached}`).waitFor();
    await page.keyboard.press('Escape');
    await detail.waitFor({ state: 'detached' });
    assert.equal(await focusedEvent(), reached, 'the focus did not come back to the row');
    await page.getByRole('button', { name: 'Cleanup' }).click();
    await waitUntil('the cleanup alert', () => dialogs.some((d) => d.message === 'Deleted 0 old events'));
    assert.ok(!dialogs.some((d) => d.message === '1'));
  }));

test('a console.error raised in the page shows in the viewer with its platform and is found by id', () =>
  withServerAndBrowser('debug-errors-reporter', async ({ server, page }) => {
    const admin = new ApiClient(server.base);
    await admin.register('admin');
    await signIn(page, server.base, 'admin');
    await page.evaluate(() => console.error('viewer-test marker', new Error('marker boom')));
    let stored;
    await waitUntil('the report', async () => {
      const reply = await admin.request('GET', '/api/admin/debug/errors?q=viewer-test');
      stored = reply.json?.rows?.[0];
      return !!stored;
    });

    await page.goto(`${server.base}/debug-errors`);
    await page.getByPlaceholder('Search message...').fill('viewer-test');
    const row = page.locator(`tr[data-event-id="${stored.id}"]`);
    await row.getByText('viewer-test marker marker boom').waitFor();
    assert.equal(await row.getByText(stored.platform, { exact: true }).count(), 1);
    await page.getByPlaceholder('Search ID (UUID)...').fill(stored.id);
    const detail = page.getByRole('dialog', { name: 'Error details' });
    await detail.getByText(`ID: ${stored.id}`).waitFor();
    await detail.getByRole('heading', { name: 'viewer-test marker marker boom' }).waitFor();
    assert.match(await detail.getByRole('region', { name: 'Stack Trace' }).innerText(), /marker boom/);
  }));
