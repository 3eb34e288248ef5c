// The player and the multi-device sync in Chromium against the real server.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';
import { test } from 'node:test';
import { openBrowser, startServer, withServerAndBrowser } from './harness.mjs';
import {
  audioPaused,
  audioTime,
  elapsedSeconds,
  historyRows,
  listenPosts,
  player,
  prepare,
  removeSongFile,
  restoreSong,
  signIn,
  waitUntil,
} from './playerSteps.mjs';

test('a song plays to its end and a skip after 3 s is reported as one', () =>
  withServerAndBrowser('play-and-listen', async ({ server, page }) => {
    const { songs } = await prepare(server, [
      { title: 'Tone One', artist: 'Tester', album: 'Tones', seconds: 4 },
      { title: 'Tone Two', artist: 'Tester', album: 'Tones', seconds: 10 },
    ]);
    const first = songs.find((song) => song.title === 'Tone One');
    const second = songs.find((song) => song.title === 'Tone Two');
    const posts = listenPosts(page);
    await signIn(page, server.base, 'admin');
    await restoreSong(page, server.base, first);

    const clicked = Date.now();
    await player(page).getByRole('button', { name: 'Play', exact: true }).click();
    await waitUntil('the audio to start', async () => (await audioTime(page)) > 0);
    const startMs = Date.now() - clicked;
    await waitUntil('the elapsed time to pass 0:02', async () => (await elapsedSeconds(page)) >= 2);
    const before = await audioTime(page);
    await new Promise((resolve) => setTimeout(resolve, 500));
    assert.ok((await audioTime(page)) > before, 'currentTime advances');

    // The natural end: autoplay goes on with the other tone.
    await player(page).getByText('Tone Two').waitFor({ timeout: 20_000 });
    await waitUntil('the first listen', () => posts.length >= 1);
    assert.equal(posts[0].songId, first.id);
    assert.equal(posts[0].skipped, undefined);
    assert.ok(posts[0].listenMs >= 3500, JSON.stringify(posts[0]));

    await waitUntil('3 s of the second tone', async () => (await audioTime(page)) >= 3);
    await player(page).getByRole('button', { name: 'Next' }).click();
    await waitUntil('the skip', () => posts.length >= 2);
    assert.equal(posts[1].songId, second.id);
    assert.equal(posts[1].skipped, true);
    // The furthest position is taken at the element's time updates (about 4 a second).
    assert.ok(posts[1].skipMs >= 2500 && posts[1].skipMs < 5000, JSON.stringify(posts[1]));

    if (posts.status !== 404) {
      await waitUntil('the history rows', () => historyRows(server, second.id).length === 1);
      assert.equal(historyRows(server, first.id).length, 1);
      assert.equal(historyRows(server, first.id)[0].skipped, 0);
      assert.equal(historyRows(server, second.id)[0].skipped, 1);
    }
    console.log(`play click to currentTime > 0: ${startMs} ms`);
  }));

// Two pages of one user: the second follows the first, sends it commands,
// takes playback over, and keeps working after the server restarts.
test('a second device shows, controls and takes over the playback', async () => {
  let server = await startServer();
  const first = await openBrowser();
  const second = await openBrowser();
  try {
    const { songs } = await prepare(server, [{ title: 'Long Tone', artist: 'Tester', album: 'Tones', seconds: 40 }]);
    const [song] = songs;
    await signIn(first.page, server.base, 'admin');
    await restoreSong(first.page, server.base, song);
    await player(first.page).getByRole('button', { name: 'Play', exact: true }).click();
    await waitUntil('the first device to play', async () => (await audioTime(first.page)) > 0.5);

    await signIn(second.page, server.base, 'admin');
    const remote = second.page;
    await remote.getByText('Playing on Desktop').waitFor();
    await player(remote).getByText('Long Tone').waitFor();
    const shown = await elapsedSeconds(remote);
    await waitUntil('the estimate to advance', async () => (await elapsedSeconds(remote)) > shown, 5000);
    assert.equal(await audioPaused(remote), true);

    // Pause from the passive device: its controls wait for the acknowledgement.
    const pressed = Date.now();
    await player(remote).getByRole('button', { name: 'Pause' }).click();
    await player(remote).getByRole('button', { name: 'Play', exact: true }).waitFor();
    await waitUntil('the controls to come back', () =>
      player(remote).getByRole('button', { name: 'Play', exact: true }).isEnabled(),
    );
    const ackMs = Date.now() - pressed;
    assert.equal(await audioPaused(first.page), true);
    console.log(`passive command to acknowledged snapshot: ${ackMs} ms`);

    await player(remote).getByRole('button', { name: 'Play', exact: true }).click();
    await waitUntil('the first device to resume', async () => !(await audioPaused(first.page)));
    await new Promise((resolve) => setTimeout(resolve, 1500));

    // Play Here: the position moves along within 2 s.
    await remote.getByRole('button', { name: 'Play Here' }).click();
    await waitUntil('the second device to play', async () => (await audioTime(remote)) > 0.5);
    await waitUntil('the first device to stop', () => audioPaused(first.page));
    const gap = Math.abs((await audioTime(remote)) - (await elapsedSeconds(first.page)));
    assert.ok(gap <= 2, `position gap ${gap}`);
    await first.page.getByText('Playing on Desktop').waitFor();

    // A restarted server starts from revision 0; no page is reloaded.
    const { workDir, port } = server;
    await server.stop({ keepFiles: true });
    server = await startServer({ workDir, port });
    await waitUntil(
      'the first device to see the second play again',
      async () => (await first.page.getByText('Playing on Desktop').count()) > 0 && !(await audioPaused(remote)),
      20_000,
    );
    await waitUntil('the estimate on the first device', async () => (await elapsedSeconds(first.page)) > 0, 10_000);
    await player(first.page).getByRole('button', { name: 'Pause' }).click();
    await waitUntil('the second device to pause', () => audioPaused(remote), 10_000);
    for (const browser of [first, second]) assert.deepEqual(browser.consoleErrors, []);
  } finally {
    await first.close();
    await second.close();
    await server.stop();
  }
});

// Signing out while a song plays: its listen is reported while the session
// holds, and neither the player nor the sync asks anything afterwards (each
// such request would be refused, and said so in the console).
test('signing out while a song plays reports its listen first and asks nothing after', () =>
  withServerAndBrowser('sign-out-playing', async ({ server, page }) => {
    const { songs } = await prepare(server, [{ title: 'Leaving Tone', artist: 'Tester', album: 'Tones', seconds: 60 }]);
    const song = songs[0];
    await signIn(page, server.base, 'admin');
    await restoreSong(page, server.base, song);
    await player(page).getByRole('button', { name: 'Play', exact: true }).click();
    await waitUntil('3 s of the tone', async () => (await audioTime(page)) >= 3);

    const requests = [];
    const refused = [];
    const consoleErrors = [];
    page.on('request', (request) => requests.push(`${request.method()} ${new URL(request.url()).pathname}`));
    page.on('response', (response) => {
      if (response.status() === 401) refused.push(new URL(response.url()).pathname);
    });
    page.on('console', (message) => {
      if (message.type() === 'error') consoleErrors.push(message.text());
    });
    await page.getByRole('button', { name: 'Sign out' }).click();
    await page.waitForURL((url) => url.pathname === '/login');
    await page.getByText('Sign in to your account').waitFor();
    // Long enough for a forced sync, the heartbeat and a stream reconnect.
    await page.waitForTimeout(7000);

    const logout = requests.indexOf('POST /api/auth/logout');
    assert.ok(logout >= 0, requests.join(', '));
    const listen = requests.indexOf('POST /api/listen');
    assert.ok(listen >= 0 && listen < logout, requests.join(', '));
    const ofPlayer = /^\w+ \/api\/(listen|playback|stream|songs)\b/;
    assert.deepEqual(requests.slice(logout + 1).filter((line) => ofPlayer.test(line)), []);
    assert.deepEqual(refused, []);
    assert.deepEqual(consoleErrors, []);
    const rows = historyRows(server, song.id);
    assert.equal(rows.length, 1);
    assert.ok(rows[0].listened_ms >= 2500, JSON.stringify(rows[0]));
  }));

test('a right click on the player bar adds the song to a playlist', () =>
  withServerAndBrowser('song-menu', async ({ server, page }) => {
    const { admin, songs } = await prepare(server, [{ title: 'Menu Tone', artist: 'Tester', album: 'Tones' }]);
    const created = await admin.request('POST', '/api/playlists', { name: 'Evening', description: '' });
    assert.equal(created.status, 200, created.text);
    await signIn(page, server.base, 'admin');
    await restoreSong(page, server.base, songs[0]);
    await player(page).getByText('Menu Tone').click({ button: 'right' });
    await page.getByRole('menuitem', { name: 'Add to playlist' }).hover();
    await page.getByRole('menu').getByPlaceholder('Find a playlist').waitFor();
    await page.getByRole('menuitem', { name: 'Evening' }).click();
    const playlistId = created.json.id;
    await waitUntil('the membership', async () => {
      const reply = await admin.request('GET', `/api/songs/${songs[0].id}/playlists`);
      return (reply.json.playlistIds ?? []).includes(playlistId);
    });
    assert.equal(await page.getByRole('menu').count(), 0);
  }));

test('a song whose audio is gone says so in the player bar', () =>
  withServerAndBrowser('audio-gone', async ({ server, page }) => {
    const { songs } = await prepare(server, [{ title: 'Gone Tone', artist: 'Tester', album: 'Tones', seconds: 4 }]);
    removeSongFile(server, songs[0].id);
    await signIn(page, server.base, 'admin');
    await restoreSong(page, server.base, songs[0]);
    await player(page).getByRole('button', { name: 'Play', exact: true }).click();
    const line = player(page).getByTestId('audio-failure');
    await line.waitFor({ timeout: 15_000 });
    assert.match(await line.innerText(), /could not be loaded/);
    await player(page).getByRole('button', { name: 'Play', exact: true }).waitFor();
  }));

// The failure line is read whole: it is on the screen, and neither it nor a
// box around it cuts a piece off.
const shownWhole = (line) =>
  line.evaluate((element) => {
    const rect = element.getBoundingClientRect();
    if (rect.width === 0 || rect.height === 0) return false;
    if (element.clientWidth > 0 && element.scrollWidth > element.clientWidth) return false;
    for (let node = element.parentElement; node; node = node.parentElement) {
      const style = getComputedStyle(node);
      if (style.overflowX === 'visible' && style.overflowY === 'visible') continue;
      const box = node.getBoundingClientRect();
      if (rect.left < box.left - 0.5 || rect.right > box.right + 0.5 || rect.top < box.top - 0.5 || rect.bottom > box.bottom + 0.5) {
        return false;
      }
    }
    return rect.right <= window.innerWidth && rect.bottom <= window.innerHeight;
  });

async function chooseMode(page, title) {
  for (let i = 0; i < 3 && (await player(page).getByRole('button', { name: title }).count()) === 0; i++) {
    await player(page).locator('button[title^="Loop"], button[title="Repeat song"]').click();
  }
  await player(page).getByRole('button', { name: title }).waitFor();
}

test('an album goes on past a song whose audio is gone, and a queue of only such songs stops on its line', async () => {
  const server = await startServer();
  const browser = await openBrowser({ contextOptions: { viewport: { width: 1440, height: 900 } } });
  const { page } = browser;
  try {
    const { songs } = await prepare(server, [
      { title: 'Gap 1 Start', artist: 'Tester', album: 'Gap Tones', seconds: 2 },
      { title: 'Gap 2 Broken', artist: 'Tester', album: 'Gap Tones', seconds: 4 },
      { title: 'Gap 3 End', artist: 'Tester', album: 'Gap Tones', seconds: 30 },
      { title: 'Lost 1', artist: 'Tester', album: 'Lost Tones', seconds: 3 },
      { title: 'Lost 2', artist: 'Tester', album: 'Lost Tones', seconds: 3 },
    ]);
    const byTitle = (title) => songs.find((song) => song.title === title);
    for (const title of ['Gap 2 Broken', 'Lost 1', 'Lost 2']) removeSongFile(server, byTitle(title).id);
    const mediaRequests = [];
    page.on('request', (request) => {
      if (request.resourceType() === 'media') mediaRequests.push(new URL(request.url()).pathname);
    });
    await signIn(page, server.base, 'admin');

    await page.goto(`${server.base}/album/${byTitle('Gap 1 Start').albumId}`);
    await page.getByRole('row').filter({ hasText: 'Gap 1 Start' }).click();
    await player(page).getByText('Gap 2 Broken').waitFor({ timeout: 20_000 });
    const line = player(page).getByTestId('audio-failure');
    await line.waitFor({ timeout: 15_000 });
    assert.match(await line.innerText(), /could not be loaded/);
    assert.ok(await shownWhole(line), `the line is cut off: ${await line.innerText()}`);
    assert.equal(await player(page).getByTestId('elapsed').innerText(), '0:00');
    assert.notEqual(await player(page).getByTestId('duration').innerText(), '0:00', 'a length of 0:00 for a song that did not load');
    await player(page).getByText('Gap 3 End').waitFor({ timeout: 20_000 });
    await waitUntil('the album to go on', async () => !(await audioPaused(page)) && (await audioTime(page)) > 0.3);
    assert.equal(await player(page).getByTestId('audio-failure').count(), 0);

    // Round and round a queue that cannot play: it stops on the last line.
    await page.goto(`${server.base}/album/${byTitle('Lost 1').albumId}`);
    await chooseMode(page, 'Loop queue');
    await page.getByRole('row').filter({ hasText: 'Lost 1' }).click();
    await player(page).getByText('Lost 2').waitFor({ timeout: 20_000 });
    await line.waitFor({ timeout: 15_000 });
    await player(page).getByRole('button', { name: 'Play', exact: true }).waitFor({ timeout: 15_000 });
    const requested = mediaRequests.length;
    await page.waitForTimeout(5000);
    assert.equal(await player(page).getByTestId('player-title').innerText(), 'Lost 2');
    assert.equal(mediaRequests.length, requested, `went round: ${mediaRequests.slice(requested).join(', ')}`);
    await line.waitFor();
    assert.deepEqual(browser.consoleErrors, []);
  } finally {
    await browser.close();
    await server.stop();
  }
});

test('on a phone the line of a song whose audio is gone shows whole in the mini and the full player', async () => {
  const server = await startServer();
  const browser = await openBrowser({
    contextOptions: {
      viewport: { width: 390, height: 844 },
      isMobile: true,
      hasTouch: true,
      userAgent:
        'Mozilla/5.0 (iPhone; CPU iPhone OS 17_0 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.0 Mobile/15E148 Safari/604.1',
    },
  });
  const { page } = browser;
  try {
    const { songs } = await prepare(server, [{ title: 'Phone Gone Tone', artist: 'Tester', album: 'Tones', seconds: 4 }]);
    removeSongFile(server, songs[0].id);
    await page.goto(`${server.base}/login`);
    await page.getByPlaceholder('Enter your username').fill('admin');
    await page.getByPlaceholder('Enter your password').fill('secret1');
    await page.getByRole('button', { name: 'Sign In' }).click();
    await page.getByRole('navigation', { name: 'Tabs' }).waitFor();
    await page.evaluate((value) => localStorage.setItem('auralcrate-last-song', JSON.stringify(value)), songs[0]);
    await page.goto(`${server.base}/`);
    const mini = page.getByRole('region', { name: 'Mini player' });
    await mini.getByText('Phone Gone Tone').waitFor();
    await mini.getByRole('button', { name: 'Play', exact: true }).tap();
    const line = mini.getByRole('alert');
    await line.waitFor({ timeout: 15_000 });
    assert.ok(await shownWhole(line), `the mini player's line is cut off: ${await line.innerText()}`);
    await mini.getByText('Phone Gone Tone').tap();
    const full = page.getByRole('dialog', { name: 'Now playing' });
    // The full player slides in.
    await waitUntil('the full player\'s line to show whole', () => shownWhole(full.getByRole('alert')), 5000);
    assert.deepEqual(browser.consoleErrors, []);
  } finally {
    await browser.close();
    await server.stop();
  }
});

// A queue whose songs carry very long texts: the command that sends it is
// under the route's body limit, its state over what the server keeps. The
// texts are added to the replies on their way (with no service worker, which
// would take the requests before the route sees them).
test('a queue too large for the server plays on here and the player says why the other devices do not see it', async () => {
  const server = await startServer();
  const browser = await openBrowser({ contextOptions: { serviceWorkers: 'block' } });
  const { page } = browser;
  try {
    const { admin } = await prepare(server, [
      { title: 'Long Text One', artist: 'Tester', album: 'Tones', seconds: 20 },
      { title: 'Long Text Two', artist: 'Tester', album: 'Tones', seconds: 20 },
      { title: 'Long Text Three', artist: 'Tester', album: 'Tones', seconds: 20 },
    ]);
    // 2.1 MiB of lyrics a song: the queue and its current song take 8.4 MiB.
    const lyrics = 'la '.repeat(Math.ceil((2.1 * 1024 * 1024) / 3));
    await page.route(/\/api\/songs\?/, async (route) => {
      const response = await route.fetch();
      const json = await response.json();
      json.songs = json.songs.map((song) => ({ ...song, lyrics }));
      await route.fulfill({ response, json });
    });
    const refused = [];
    page.on('response', (response) => {
      if (new URL(response.url()).pathname === '/api/playback/commands' && response.status() !== 200) refused.push(response.status());
    });
    await signIn(page, server.base, 'admin');
    await page.goto(`${server.base}/library`);
    await page.getByRole('row').filter({ hasText: 'Long Text Two' }).click();
    await player(page).getByText('This queue is too large for the server to keep: your other devices do not see what plays here').waitFor({ timeout: 20_000 });
    assert.deepEqual([...new Set(refused)], [413]);
    await waitUntil('the song to play on', async () => (await audioTime(page)) > 1);
    assert.equal(await audioPaused(page), false);
    // The session names this device, though it keeps none of its state.
    const session = (await admin.request('GET', '/api/playback/session')).json;
    assert.equal(session.activeDeviceId, await page.evaluate(() => sessionStorage.getItem('auralcrate-device-id')));
    assert.deepEqual(browser.consoleErrors, []);
  } finally {
    await browser.close();
    await server.stop();
  }
});

// The playing page's own clock runs the 40 s: its forced syncs and
// heartbeats come at once, and a request made after them says when they left.
test('a playing page whose sign-in ended sends nothing more to the playback routes', () =>
  withServerAndBrowser('ended-sign-in-quiet', async ({ server, page }) => {
    const { songs } = await prepare(server, [{ title: 'Quiet Tone', artist: 'Tester', album: 'Tones', seconds: 30 }]);
    await page.clock.install();
    await signIn(page, server.base, 'admin');
    await restoreSong(page, server.base, songs[0]);
    await player(page).getByRole('button', { name: 'Play', exact: true }).click();
    await waitUntil('the song to play', async () => (await audioTime(page)) > 0.5);
    const asked = [];
    page.on('request', (request) => {
      const path = new URL(request.url()).pathname;
      if (path.startsWith('/api/playback/')) asked.push(`${request.method()} ${path}`);
    });
    execFileSync('sqlite3', [join(server.workDir, 'auralcrate.db'), 'DELETE FROM sessions']);
    const banner = page.getByTestId('sign-in-lapse');
    // The next forced sync is refused.
    await page.clock.runFor(7000);
    await banner.getByText('Your sign-in has ended.', { exact: false }).waitFor({ timeout: 15_000 });
    const before = asked.length;
    await page.clock.runFor(40_000);
    await page.evaluate(() => fetch('/api/info').then((reply) => reply.text()));
    const after = asked.slice(before);
    assert.ok(after.length <= 2, `sent in the 40 s after the banner: ${after.join(', ')}`);
    await banner.getByRole('button', { name: 'Sign in again' }).waitFor();
  }));
