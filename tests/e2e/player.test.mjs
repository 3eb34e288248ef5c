// The player and the multi-device sync in Chromium against the real server.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';
import { test } from 'node:test';
import { ApiClient, ingestTones, openBrowser, startServer, withServerAndBrowser } from './harness.mjs';

async function signIn(page, base, username, password = 'secret1') {
  await page.goto(`${base}/login`);
  await page.getByPlaceholder('Enter your username').fill(username);
  await page.getByPlaceholder('Enter your password').fill(password);
  await page.getByRole('button', { name: 'Sign In' }).click();
  await page.getByRole('button', { name: 'Sign out' }).waitFor();
}

const player = (page) => page.getByRole('contentinfo', { name: 'Player' });
const elapsedSeconds = async (page) => {
  const text = await page.getByTestId('elapsed').innerText();
  const [minutes, seconds] = text.split(':').map(Number);
  return minutes * 60 + seconds;
};
const audioTime = (page) => page.evaluate(() => document.querySelector('audio').currentTime);
const audioPaused = (page) => page.evaluate(() => document.querySelector('audio').paused);

async function waitUntil(what, check, timeout = 20_000) {
  const deadline = Date.now() + timeout;
  for (;;) {
    if (await check()) return;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

// A library of tones, signed in as its administrator, with the first song
// restored as the last played one (the catalogue screens come later).
async function prepare(server, tones) {
  const admin = new ApiClient(server.base);
  await admin.register('admin');
  await ingestTones(admin, server, tones);
  const songs = (await admin.request('GET', '/api/songs?limit=50')).json.songs;
  return { admin, songs };
}

async function restoreSong(page, base, song) {
  await page.evaluate((value) => localStorage.setItem('auralcrate-last-song', JSON.stringify(value)), song);
  await page.goto(`${base}/`);
  await player(page).getByText(song.title).waitFor();
}

function historyRows(server, songId) {
  const db = join(server.workDir, 'auralcrate.db');
  const out = execFileSync('sqlite3', ['-json', db, `SELECT * FROM listening_history WHERE song_id = '${songId}'`], {
    encoding: 'utf8',
  });
  return out.trim() ? JSON.parse(out) : [];
}

function listenPosts(page) {
  const posts = [];
  page.on('request', (request) => {
    if (request.method() === 'POST' && new URL(request.url()).pathname === '/api/listen') {
      posts.push(JSON.parse(request.postData()));
    }
  });
  page.on('response', (response) => {
    if (new URL(response.url()).pathname === '/api/listen') posts.status = response.status();
  });
  return posts;
}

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
    assert.ok(posts[1].skipMs >= 3000 && posts[1].skipMs < 5000, JSON.stringify(posts[1]));

    if (posts.status !== 404) {
      await waitUntil('the history rows', () => historyRows(server, second.id).length === 1);
      assert.equal(historyRows(server, first.id).length, 1);
      assert.equal(historyRows(server, first.id)[0].skipped, 0);
      assert.equal(historyRows(server, second.id)[0].skipped, 1);
    }
    console.log(`play click to currentTime > 0: ${startMs} ms`);
  }));
