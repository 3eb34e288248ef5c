// Steps the player's browser tests share: signing in, a library of tones,
// a restored last song, and readings of the player bar and the audio element.
import { execFileSync } from 'node:child_process';
import { rmSync } from 'node:fs';
import { join } from 'node:path';
import { ApiClient, ingestTones } from './harness.mjs';

export async function signIn(page, base, username, password = 'secret1') {
  await page.goto(`${base}/login`);
  await page.getByPlaceholder('Enter your username').fill(username);
  await page.getByPlaceholder('Enter your password').fill(password);
  await page.getByRole('button', { name: 'Sign In' }).click();
  await page.getByRole('button', { name: 'Sign out' }).waitFor();
}

export const player = (page) => page.getByRole('contentinfo', { name: 'Player' });
export const elapsedSeconds = async (page) => {
  const text = await page.getByTestId('elapsed').innerText();
  const [minutes, seconds] = text.split(':').map(Number);
  return minutes * 60 + seconds;
};
export const audioTime = (page) => page.evaluate(() => document.querySelector('audio').currentTime);
export const audioPaused = (page) => page.evaluate(() => document.querySelector('audio').paused);

export async function waitUntil(what, check, timeout = 20_000) {
  const deadline = Date.now() + timeout;
  for (;;) {
    if (await check()) return;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

// A library of tones, signed in as its administrator, with the first song
// restored as the last played one (the catalogue screens come later).
export async function prepare(server, tones) {
  const admin = new ApiClient(server.base);
  await admin.register('admin');
  await ingestTones(admin, server, tones);
  const songs = (await admin.request('GET', '/api/songs?limit=50')).json.songs;
  return { admin, songs };
}

export async function restoreSong(page, base, song) {
  await page.evaluate((value) => localStorage.setItem('auralcrate-last-song', JSON.stringify(value)), song);
  await page.goto(`${base}/`);
  await player(page).getByText(song.title).waitFor();
}

export function historyRows(server, songId) {
  const db = join(server.workDir, 'auralcrate.db');
  const out = execFileSync('sqlite3', ['-json', db, `SELECT * FROM listening_history WHERE song_id = '${songId}'`], {
    encoding: 'utf8',
  });
  return out.trim() ? JSON.parse(out) : [];
}

export function listenPosts(page) {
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

// Takes a song's audio file away under the server, as when it is removed by hand.
export function removeSongFile(server, songId) {
  const db = join(server.workDir, 'auralcrate.db');
  const path = execFileSync('sqlite3', [db, `SELECT processed_path FROM songs WHERE id = '${songId}'`], { encoding: 'utf8' }).trim();
  if (!path) throw new Error(`no file for ${songId}`);
  rmSync(path);
}
