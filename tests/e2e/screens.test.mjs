// The settings and insights screens in Chromium against the real server.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { ApiClient, withServerAndBrowser } from './harness.mjs';
import { writeLibrary } from './libraryFixture.mjs';
import { signIn, waitUntil } from './playerSteps.mjs';

test('a listening-mode pick sends one preference update', () =>
  withServerAndBrowser('settings-mode', async ({ server, page }) => {
    const admin = new ApiClient(server.base);
    await admin.register('admin');
    await admin.setSettings({ spotifyEnabled: true });
    const enabled = await admin.request('PUT', '/api/user/preferences', { recEnabled: true });
    assert.equal(enabled.status, 200, enabled.text);
    const modes = (await admin.request('GET', '/api/user/listening-modes')).json.modes;
    const pick = modes.find((mode) => mode.id !== enabled.json.listeningMode);
    const puts = [];
    page.on('request', (request) => {
      if (request.method() === 'PUT' && new URL(request.url()).pathname === '/api/user/preferences') puts.push(JSON.parse(request.postData()));
    });
    await signIn(page, server.base, 'admin');
    await page.goto(`${server.base}/settings`);
    await page.getByRole('button', { name: new RegExp(pick.name) }).click();
    await waitUntil('the update', () => puts.length === 1);
    await new Promise((resolve) => setTimeout(resolve, 1000));
    assert.equal(puts.length, 1);
    assert.deepEqual(Object.keys(puts[0]).sort(), ['listeningMode', 'recExploration', 'recFamiliarity', 'recRecency']);
    assert.equal(puts[0].listeningMode, pick.id);
    const stored = (await admin.request('GET', '/api/user/preferences')).json;
    assert.equal(stored.listeningMode, pick.id);
  }));

test('insights show the listens of the user', () =>
  withServerAndBrowser('insights', async ({ server, page }) => {
    const admin = new ApiClient(server.base);
    await admin.register('admin');
    writeLibrary(server.workDir, 5);
    const songs = (await admin.request('GET', '/api/songs')).json.songs;
    for (const [song, skipped] of [[songs[0], false], [songs[1], true]]) {
      const body = { songId: song.id, durationMs: 5000, listenMs: skipped ? 1000 : 5000, source: 'player', listeningMode: 'default' };
      if (skipped) Object.assign(body, { skipped: true, skipMs: 1000 });
      const posted = await admin.request('POST', '/api/listen', body);
      assert.equal(posted.status, 200, posted.text);
    }
    await signIn(page, server.base, 'admin');
    await page.goto(`${server.base}/insights`);
    await page.getByRole('heading', { name: 'Insights', level: 1 }).waitFor();
    const recent = page.getByRole('region', { name: 'Recent Plays' });
    await recent.getByText(songs[0].title).waitFor();
    await recent.getByText(songs[1].title).waitFor();
    assert.equal(await recent.getByText('Skipped', { exact: true }).count(), 1);
    assert.equal(await recent.getByText('Played', { exact: true }).count(), 1);
  }));
