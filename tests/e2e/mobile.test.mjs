// The phone layout in Chromium with a phone's screen, touch and user agent,
// against the real server.
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { gzipSync } from 'node:zlib';
import { test } from 'node:test';
import { ApiClient, artifactsDir, openBrowser, startServer } from './harness.mjs';
import { audioPaused, audioTime, player, prepare, removeSongFile, restoreSong, signIn, waitUntil } from './playerSteps.mjs';

const phone = {
  viewport: { width: 390, height: 844 },
  isMobile: true,
  hasTouch: true,
  userAgent:
    'Mozilla/5.0 (iPhone; CPU iPhone OS 17_0 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.0 Mobile/15E148 Safari/604.1',
};

const path = (page) => new URL(page.url()).pathname;
const tabs = (page) => page.getByRole('navigation', { name: 'Tabs' });
const mini = (page) => page.getByRole('region', { name: 'Mini player' });
const fullPlayer = (page) => page.getByRole('dialog', { name: 'Now playing' });
const progressShare = (page) =>
  page.getByTestId('mini-progress').evaluate((bar) => parseFloat(bar.style.width) || 0);
const volumeValue = (page) =>
  page.getByTestId('volume-slider').getByRole('slider').evaluate((slider) => Number(slider.getAttribute('aria-valuenow')));

const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// A finger on the screen through the browser's touch input: a hold, then a
// move in steps of about one frame.
async function touchDrag(page, from, to, { holdMs = 0, steps = 8 } = {}) {
  const cdp = await page.context().newCDPSession(page);
  try {
    await cdp.send('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints: [from] });
    if (holdMs > 0) await pause(holdMs);
    for (let i = 1; i <= steps; i++) {
      const point = { x: from.x + ((to.x - from.x) * i) / steps, y: from.y + ((to.y - from.y) * i) / steps };
      await cdp.send('Input.dispatchTouchEvent', { type: 'touchMove', touchPoints: [point] });
      await pause(16);
    }
    await cdp.send('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [] });
  } finally {
    await cdp.detach();
  }
}

async function centre(locator) {
  const box = await locator.boundingBox();
  return { x: box.x + box.width / 2, y: box.y + box.height / 2 };
}

async function phoneSignIn(page, base, username, password = 'secret1') {
  await page.goto(`${base}/login`);
  await page.getByPlaceholder('Enter your username').fill(username);
  await page.getByPlaceholder('Enter your password').fill(password);
  await page.getByRole('button', { name: 'Sign In' }).click();
  await tabs(page).waitFor();
}

async function restoreOnPhone(page, base, song) {
  await page.evaluate((value) => localStorage.setItem('auralcrate-last-song', JSON.stringify(value)), song);
  await page.goto(`${base}/`);
  await mini(page).getByText(song.title).waitFor();
}

async function playOnPhone(page) {
  await mini(page).getByRole('button', { name: 'Play', exact: true }).tap();
  await waitUntil('the phone to play', async () => (await audioTime(page)) > 0.3);
}

// One server and one phone page; a failure keeps a screenshot.
async function withPhone(name, body, { tones = [] } = {}) {
  const server = await startServer();
  const browser = await openBrowser({ contextOptions: phone });
  try {
    const prepared = tones.length > 0 ? await prepare(server, tones) : null;
    await body({ server, page: browser.page, songs: prepared?.songs ?? [], admin: prepared?.admin });
    if (browser.consoleErrors.length > 0) throw new Error(`errors in the page: ${browser.consoleErrors.join('; ')}`);
  } catch (error) {
    mkdirSync(artifactsDir, { recursive: true });
    const file = join(artifactsDir, `${name.replace(/[^a-z0-9]+/gi, '-')}.png`);
    await browser.page.screenshot({ path: file }).catch(() => {});
    throw new Error(`${error.message}\n(screenshot: ${file})\nserver log:\n${server.log()}`, { cause: error });
  } finally {
    await browser.close();
    await server.stop();
  }
}

const longTone = [{ title: 'Phone Tone', artist: 'Tester', album: 'Tones', seconds: 40 }];

test('a signed-out phone reaches the sign-in page; unknown and desktop-only paths lead home', () =>
  withPhone('mobile-routes', async ({ server, page, admin }) => {
    const phoneChunks = [];
    page.on('response', async (response) => {
      if (/\/assets\/MobileApp[^/]*\.js$/.test(new URL(response.url()).pathname)) {
        phoneChunks.push(gzipSync(await response.body()).length);
      }
    });
    await page.goto(`${server.base}/library`);
    await page.getByPlaceholder('Enter your username').waitFor();
    assert.equal(path(page), '/login');
    await admin.setSettings({ registrationEnabled: true });
    await new ApiClient(server.base).register('bob');
    await phoneSignIn(page, server.base, 'bob');
    for (const target of ['/debug', '/artist/x', '/nowhere/at/all']) {
      await page.goto(`${server.base}${target}`);
      await tabs(page).waitFor();
      await waitUntil(`${target} to lead home`, async () => path(page) === '/');
    }
    // The administrators' console says whose it is, and the way back.
    await page.goto(`${server.base}/admin`);
    await page.getByText('This page is for administrators').waitFor();
    await page.getByRole('link', { name: 'Back to home' }).tap();
    await waitUntil('the way back to lead home', async () => path(page) === '/');
    assert.equal(await page.getByRole('link', { name: 'Home' }).getAttribute('aria-current'), 'page');
    assert.ok(phoneChunks.length > 0, 'the phone layout loads as a chunk of its own');
    assert.ok(Math.max(...phoneChunks) <= 80 * 1024, `phone chunk of ${phoneChunks} bytes (gzip)`);
  }, { tones: [{ title: 'Route Tone', artist: 'Tester', album: 'Tones' }] }));

test('the mini player advances; rows swipe into the queue; the full player closes by back and by a drag', () =>
  withPhone('mobile-full-player', async ({ server, page }) => {
    await phoneSignIn(page, server.base, 'admin');
    await tabs(page).getByRole('link', { name: 'Search' }).tap();
    await page.getByPlaceholder('What do you want to listen to?').fill('Tone');
    const results = page.getByRole('region', { name: 'Songs' });
    await results.getByText('Phone Tone').tap();
    await mini(page).getByText('Phone Tone').waitFor();
    await waitUntil('the phone to play', async () => (await audioTime(page)) > 0.3);
    const first = await progressShare(page);
    await waitUntil('the progress bar to advance', async () => (await progressShare(page)) > first, 5000);

    // A swipe on another row puts it in the queue; a long press opens its sheet.
    const other = await centre(results.getByText('Other Tone'));
    await touchDrag(page, { x: 60, y: other.y }, { x: 200, y: other.y });
    await pause(300);
    await touchDrag(page, { x: 60, y: other.y }, { x: 60, y: other.y }, { holdMs: 700, steps: 1 });
    await page.getByRole('dialog', { name: 'Song options' }).waitFor();
    await page.getByRole('dialog', { name: 'Song options' }).getByRole('button', { name: 'Close' }).tap();
    await page.getByRole('dialog', { name: 'Song options' }).waitFor({ state: 'detached' });

    await mini(page).getByTestId('mini-player').getByText('Phone Tone').tap();
    await fullPlayer(page).getByRole('button', { name: 'Queue' }).tap();
    await page.getByRole('dialog', { name: 'Queue' }).getByText('2 songs - Now playing #1').waitFor();
    await page.getByTestId('sheet-backdrop').tap({ position: { x: 20, y: 20 } });
    await page.getByRole('dialog', { name: 'Queue' }).waitFor({ state: 'detached' });
    // Started from the search results, it plays from the song's album.
    await fullPlayer(page).getByText('Tones', { exact: true }).waitFor({ timeout: 5000 });
    // Pulled down by 170 px within about 130 ms.
    const cover = await centre(fullPlayer(page).getByText('Playing from'));
    await touchDrag(page, { x: cover.x, y: cover.y + 200 }, { x: cover.x + 10, y: cover.y + 370 });
    await fullPlayer(page).waitFor({ state: 'detached' });
    assert.equal(path(page), '/search');
    assert.equal(await page.evaluate(() => history.state?.mobileFullPlayer ?? null), null);

    await tabs(page).getByRole('link', { name: 'Library' }).tap();
    await waitUntil('the library tab', async () => path(page) === '/library');
    await mini(page).getByTestId('mini-player').getByText('Phone Tone').tap();
    await fullPlayer(page).waitFor();
    await fullPlayer(page).getByRole('button', { name: 'Pause' }).waitFor();
    await page.evaluate(() => history.back());
    await fullPlayer(page).waitFor({ state: 'detached' });
    assert.equal(path(page), '/library');
    await tabs(page).waitFor();

    // Closed from its own button it takes its history entry along.
    await mini(page).getByTestId('mini-player').getByText('Phone Tone').tap();
    await fullPlayer(page).getByRole('button', { name: 'Close player' }).tap();
    await fullPlayer(page).waitFor({ state: 'detached' });
    assert.equal(path(page), '/library');
    assert.equal(await page.evaluate(() => history.state?.mobileFullPlayer ?? null), null);
    assert.equal(await audioPaused(page), false);
  }, { tones: [...longTone, { title: 'Other Tone', artist: 'Tester', album: 'Tones', seconds: 5 }] }));

test('a sleep timer of 5 minutes fades only the audio element, pauses, and a reload keeps the volume set before it', () =>
  withPhone('mobile-sleep-timer', async ({ server, page, songs }) => {
    // Every volume this device told the session.
    const sentVolumes = [];
    page.on('request', (request) => {
      if (request.method() !== 'POST' || new URL(request.url()).pathname !== '/api/playback/commands') return;
      const volume = JSON.parse(request.postData() ?? '{}').state?.volume;
      if (typeof volume === 'number') sentVolumes.push(volume);
    });
    const elementVolume = () => page.evaluate(() => document.querySelector('audio').volume);
    await page.clock.install();
    await phoneSignIn(page, server.base, 'admin');
    await restoreOnPhone(page, server.base, songs[0]);
    await playOnPhone(page);
    await mini(page).getByTestId('mini-player').getByText('Phone Tone').tap();
    const before = await volumeValue(page);
    assert.ok(before > 0.1, `volume ${before}`);
    const ownBefore = await elementVolume();
    await fullPlayer(page).getByRole('button', { name: 'Menu' }).tap();
    await page.getByRole('dialog', { name: 'Options' }).getByText('Sleep timer').tap();
    await page.getByRole('button', { name: '5 minutes', exact: true }).tap();
    await page.getByRole('dialog', { name: 'Options' }).waitFor({ state: 'detached' });
    await mini(page).getByTestId('mini-sleep').getByText(/^(5:00|4:5\d)$/).waitFor();

    await page.clock.fastForward('04:55');
    await waitUntil('the fade', async () => (await elementVolume()) < ownBefore - 0.05, 5000);
    assert.equal(await audioPaused(page), false);
    assert.equal(await volumeValue(page), before, 'the player\'s volume follows the fade');
    await waitUntil('the pause', () => audioPaused(page), 10_000);
    await waitUntil('the element\'s volume to come back', async () => Math.abs((await elementVolume()) - ownBefore) < 0.001, 5000);
    assert.equal(await volumeValue(page), before);
    assert.equal(await mini(page).getByTestId('mini-sleep').count(), 0);
    assert.equal(await page.evaluate(() => localStorage.getItem('auralcrate-volume')), before.toPrecision(2));
    assert.ok(sentVolumes.length > 0, 'the playing phone told the session its state');
    assert.deepEqual(sentVolumes.filter((volume) => Math.abs(volume - before) > 0.001), [], 'faded volumes reached the session');
    const session = await page.evaluate(async () => (await fetch('/api/playback/session')).json());
    assert.ok(Math.abs(session.state.volume - before) < 0.001, `the session keeps ${session.state.volume}`);

    // The next evening: a reload comes back at the volume set before the timer.
    await page.reload();
    await mini(page).getByText('Phone Tone').waitFor();
    await mini(page).getByTestId('mini-player').getByText('Phone Tone').tap();
    await waitUntil('the volume after the reload', async () => Math.abs((await volumeValue(page)) - before) < 0.001, 5000);
  }, { tones: longTone }));

test('widening the window switches to the desktop layout and keeps the playback session', () =>
  withPhone('mobile-widen', async ({ server, page, songs }) => {
    const streams = [];
    page.on('request', (request) => {
      if (new URL(request.url()).pathname === '/api/playback/stream') streams.push(request.url());
    });
    await phoneSignIn(page, server.base, 'admin');
    await restoreOnPhone(page, server.base, songs[0]);
    await playOnPhone(page);
    const opened = streams.length;
    assert.ok(opened >= 1);
    await page.setViewportSize({ width: 800, height: 844 });
    await page.getByRole('button', { name: 'Sign out' }).waitFor();
    await player(page).getByText('Phone Tone').waitFor();
    assert.equal(await tabs(page).count(), 0);
    await new Promise((resolve) => setTimeout(resolve, 1500));
    assert.equal(streams.length, opened, 'the event stream stays open across the switch');
    await player(page).getByRole('button', { name: 'Play', exact: true }).click();
    await waitUntil('the desktop to play', async () => (await audioTime(page)) > 0.3);
  }, { tones: longTone }));

test('a phone beside a desktop of the same user shows where it plays and takes over', async () => {
  const server = await startServer();
  const desktop = await openBrowser();
  const mobile = await openBrowser({ contextOptions: phone });
  try {
    const { songs } = await prepare(server, longTone);
    await signIn(desktop.page, server.base, 'admin');
    await restoreSong(desktop.page, server.base, songs[0]);
    await player(desktop.page).getByRole('button', { name: 'Play', exact: true }).click();
    await waitUntil('the desktop to play', async () => (await audioTime(desktop.page)) > 0.5);

    const page = mobile.page;
    await phoneSignIn(page, server.base, 'admin');
    await mini(page).getByText('Playing on Desktop').waitFor();
    await mini(page).getByText('Phone Tone').waitFor();
    assert.equal(await audioPaused(page), true);
    await mini(page).getByRole('button', { name: 'Play Here' }).tap();
    await waitUntil('the phone to play', async () => (await audioTime(page)) > 0.5);
    await waitUntil('the desktop to stop', () => audioPaused(desktop.page));
    await desktop.page.getByText('Playing on Mobile').waitFor();
    for (const browser of [desktop, mobile]) assert.deepEqual(browser.consoleErrors, []);
  } finally {
    await desktop.close();
    await mobile.close();
    await server.stop();
  }
});

test('a song whose audio is gone says so in the mini player and the full player', () =>
  withPhone('mobile-audio-gone', async ({ server, page, songs }) => {
    removeSongFile(server, songs[0].id);
    await phoneSignIn(page, server.base, 'admin');
    await restoreOnPhone(page, server.base, songs[0]);
    await mini(page).getByRole('button', { name: 'Play', exact: true }).tap();
    const line = mini(page).getByTestId('audio-failure');
    await line.waitFor({ timeout: 15_000 });
    assert.match(await line.innerText(), /could not be loaded/);
    await mini(page).getByTestId('mini-player').getByText('Phone Tone').tap();
    await fullPlayer(page).getByRole('alert').getByText(/could not be loaded/).waitFor();
  }, { tones: longTone }));
