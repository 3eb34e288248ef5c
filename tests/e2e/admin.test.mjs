// The administration console in Chromium against the real server, with
// ffmpeg making the audio and the server's own jobs doing the work.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';
import { ApiClient, ingestTones, makeTone, withServerAndBrowser } from './harness.mjs';
import { signIn, waitUntil } from './playerSteps.mjs';

function makeUntaggedTone(path, seconds) {
  mkdirSync(join(path, '..'), { recursive: true });
  execFileSync('ffmpeg', [
    '-nostdin', '-loglevel', 'error', '-y',
    '-f', 'lavfi', '-i', `sine=frequency=520:duration=${seconds}`,
    '-map_metadata', '-1', '-c:a', 'libmp3lame', '-b:a', '64k', path,
  ]);
}

async function openConsole(page, server) {
  await signIn(page, server.base, 'admin');
  await page.goto(`${server.base}/admin`);
  await page.getByRole('heading', { name: 'Administration' }).waitFor();
}

const tab = (page, name) => page.getByRole('tab', { name: new RegExp(`^${name}`) });

async function adminWithTones(server, count) {
  const admin = new ApiClient(server.base);
  await admin.register('admin');
  await ingestTones(
    admin,
    server,
    Array.from({ length: count }, (_, i) => ({ title: `Tone ${i + 1}`, artist: 'Sine Band', album: 'Waves' })),
  );
  const songs = (await admin.request('GET', '/api/songs?limit=50')).json.songs;
  return { admin, songs };
}

test('an ingest started in the console shows its live progress, then the pending file is fixed', () =>
  withServerAndBrowser('admin-ingest', async ({ server, page }) => {
    const admin = new ApiClient(server.base);
    await admin.register('admin');
    const root = join(server.workDir, 'media');
    const unprocessed = join(root, 'unprocessed');
    // Long tones, one at a time, so the pass lasts long enough to watch.
    for (let i = 0; i < 3; i += 1) {
      makeTone(join(unprocessed, `tagged-${i}.mp3`), { title: `Long Tone ${i + 1}`, artist: 'Sine Band', album: 'Waves', frequency: 300 + 50 * i, seconds: 240 });
    }
    await admin.setSettings({
      unprocessedDir: unprocessed,
      processedDir: join(root, 'processed'),
      unprocessableDir: join(root, 'unprocessable'),
      parallel: 1,
      musicbrainzEnabled: false,
      spotifyEnabled: false,
    });

    await openConsole(page, server);
    await page.getByRole('button', { name: 'Start Processing' }).click();
    const ingest = page.getByLabel('Ingest progress');
    await ingest.getByText('Processing', { exact: true }).waitFor();
    await page.getByRole('button', { name: 'Processing...' }).waitFor();
    // The current file and the bar come from the stream while the pass runs.
    await waitUntil('a file name in the live panel', async () => /\.mp3$/.test((await ingest.locator('.truncate').innerText().catch(() => '')).trim()));
    const width = await ingest.getByRole('progressbar').getAttribute('aria-valuetext');
    assert.match(width, /^\d+%$/);
    await ingest.getByText('Last run: 3 processed, 0 failed').waitFor({ timeout: 120_000 });
    await page.getByRole('button', { name: 'Start Processing' }).waitFor();
    assert.equal(await page.getByLabel('Total Songs').innerText(), '3');

    // A file without tags fails the next pass (the three others are known by
    // now) and waits for its metadata.
    makeUntaggedTone(join(unprocessed, 'untagged.mp3'), 2);
    await page.getByRole('button', { name: 'Start Processing' }).click();
    await ingest.getByText('Last run: 3 processed, 1 failed').waitFor({ timeout: 120_000 });
    await tab(page, 'Library').getByText('1', { exact: true }).waitFor();
    await tab(page, 'Library').click();
    await page.getByText('Files Needing Attention (1)').waitFor();
    const pending = page.getByRole('listitem', { name: 'untagged.mp3' });
    await pending.getByText('Missing required metadata: artist').waitFor();
    await pending.getByRole('button', { name: 'Fix Metadata' }).click();
    const dialog = page.getByRole('dialog', { name: 'Correct Metadata' });
    await dialog.getByPlaceholder('Enter track title').fill('Found Tone');
    await dialog.getByPlaceholder('Enter artist name').fill('Sine Band');
    await dialog.getByRole('button', { name: 'Save & Reprocess' }).click();
    await page.getByText('Reprocessed successfully').waitFor({ timeout: 60_000 });
    assert.equal(await dialog.count(), 0);
    assert.equal(await page.getByText('Files Needing Attention').count(), 0);
    const titles = (await admin.request('GET', '/api/songs?limit=50')).json.songs.map((song) => song.title);
    assert.ok(titles.includes('Found Tone'), `songs: ${titles}`);
  }));

test('Song Tools replaces a song\'s audio', () =>
  withServerAndBrowser('admin-replace', async ({ server, page }) => {
    const { admin, songs } = await adminWithTones(server, 2);
    const target = songs.find((song) => song.title === 'Tone 2');
    const replacement = join(server.workDir, 'replacement.mp3');
    makeTone(replacement, { title: 'Tone 2', artist: 'Sine Band', album: 'Waves', seconds: 6 });

    await openConsole(page, server);
    await tab(page, 'Song Tools').click();
    await page.getByPlaceholder('Search songs, artists, or albums...').fill('Tone 2');
    const row = page.getByRole('listitem', { name: 'Tone 2' });
    await row.getByText('Sine Band - Waves').waitFor();
    await row.getByRole('button', { name: 'Replace audio' }).click();
    const dialog = page.getByRole('dialog', { name: 'Replace Audio' });
    await dialog.getByText('Upload a new file for "Tone 2". The server will convert it if needed.').waitFor();
    await dialog.getByLabel('Audio file').setInputFiles(replacement);
    // Every percentage the dialog shows is kept, also those gone by the next check.
    await page.evaluate(() => {
      window.seenPercents = [];
      new MutationObserver(() => {
        for (const span of document.querySelectorAll('[role=dialog] span')) {
          if (/^\d+%$/.test(span.textContent)) window.seenPercents.push(span.textContent);
        }
      }).observe(document.body, { subtree: true, childList: true, characterData: true });
    });
    await dialog.getByRole('button', { name: 'Replace audio' }).click();
    await page.getByText('Audio replaced successfully.').waitFor({ timeout: 60_000 });
    assert.equal(await dialog.count(), 0);
    const seen = await page.evaluate(() => window.seenPercents);
    // On loopback the reply may come in the same task as the end of the
    // upload, so the dialog closes without drawing a step; the unit tests hold
    // the percentages, this run only reports what it saw.
    console.log(`upload percentages shown: ${seen.join(', ')}`);
    const after = (await admin.request('GET', '/api/songs?limit=50')).json.songs.find((song) => song.id === target.id);
    assert.ok(after.duration > 5, `duration after the replacement: ${after.duration}`);
  }));

test('a listener\'s flag is reviewed and marked fixed', () =>
  withServerAndBrowser('admin-flags', async ({ server, page }) => {
    const { admin, songs } = await adminWithTones(server, 1);
    await admin.setSettings({ registrationEnabled: true, allowUserFlags: true });
    const listener = new ApiClient(server.base);
    await listener.register('listener');
    const flagged = await listener.request('POST', `/api/songs/${songs[0].id}/flag`, { flagType: 'audio_issue', reason: 'clicks at the start' });
    assert.equal(flagged.status, 200, flagged.text);

    await openConsole(page, server);
    await tab(page, 'Reports').getByText('1', { exact: true }).waitFor();
    await tab(page, 'Reports').click();
    const card = page.getByRole('listitem', { name: 'Tone 1' });
    await card.getByText('Audio', { exact: true }).waitFor();
    await card.getByText('clicks at the start').waitFor();
    await card.getByText(/listener \(/).waitFor();
    await card.getByRole('button', { name: 'Mark fixed' }).click();
    await page.getByText('Song flag resolved.').waitFor();
    await page.getByText('No flags found.').waitFor();
    await page.getByLabel('Flag status').selectOption('resolved');
    await page.getByRole('listitem', { name: 'Tone 1' }).getByText('Resolution: Fixed').waitFor();
    await page.getByText('1 resolved').waitFor();
  }));

test('"Add genres" takes a song off the Issues list', () =>
  withServerAndBrowser('admin-genres', async ({ server, page }) => {
    const { admin, songs } = await adminWithTones(server, 3);
    await openConsole(page, server);
    await tab(page, 'Issues').getByText('3', { exact: true }).waitFor();
    await tab(page, 'Issues').click();
    await page.getByText('3 songs missing genres').waitFor();
    await page.getByText('Genres added here apply to this song only.').waitFor();
    await page.getByRole('listitem', { name: 'Tone 2' }).getByRole('button', { name: 'Add genres' }).click();
    const dialog = page.getByRole('dialog', { name: 'Add Genres' });
    await dialog.getByPlaceholder('e.g. indie rock, lofi, pop').fill(' rock , , jazz ');
    await dialog.getByRole('button', { name: 'Save genres' }).click();
    await page.getByText('Genres saved.').waitFor();
    await page.getByText('2 songs missing genres').waitFor();
    assert.equal(await page.getByRole('listitem', { name: 'Tone 2' }).count(), 0);
    assert.equal(await page.getByRole('list', { name: 'Songs missing genres' }).getByRole('listitem').count(), 2);
    const left = (await admin.request('GET', '/api/admin/issues/missing-genres')).json.songs.map((song) => song.id);
    assert.ok(!left.includes(songs.find((song) => song.title === 'Tone 2').id));
  }));

test('a slow replacement upload shows its progress while the body is sent', () =>
  withServerAndBrowser('admin-replace-progress', async ({ server, page }) => {
    await adminWithTones(server, 1);
    const replacement = join(server.workDir, 'replacement.mp3');
    makeTone(replacement, { title: 'Tone 1', artist: 'Sine Band', album: 'Waves', seconds: 20 });

    await openConsole(page, server);
    await tab(page, 'Song Tools').click();
    await page.getByPlaceholder('Search songs, artists, or albums...').fill('Tone 1');
    await page.getByRole('listitem', { name: 'Tone 1' }).getByRole('button', { name: 'Replace audio' }).click();
    const dialog = page.getByRole('dialog', { name: 'Replace Audio' });
    await dialog.getByLabel('Audio file').setInputFiles(replacement);
    await page.evaluate(() => {
      window.seenPercents = [];
      new MutationObserver(() => {
        for (const span of document.querySelectorAll('[role=dialog] span')) {
          if (/^\d+%$/.test(span.textContent) && window.seenPercents.at(-1) !== span.textContent) window.seenPercents.push(span.textContent);
        }
      }).observe(document.body, { subtree: true, childList: true, characterData: true });
    });
    // About 160 kB at 40 kB/s: the body takes seconds to leave.
    const cdp = await page.context().newCDPSession(page);
    await cdp.send('Network.enable');
    await cdp.send('Network.emulateNetworkConditions', { offline: false, latency: 50, downloadThroughput: -1, uploadThroughput: 40 * 1024 });
    await dialog.getByRole('button', { name: 'Replace audio' }).click();
    await page.getByText('Audio replaced successfully.').waitFor({ timeout: 90_000 });
    const seen = await page.evaluate(() => window.seenPercents);
    const between = seen.map((text) => parseInt(text, 10)).filter((percent) => percent > 0 && percent < 100);
    assert.ok(between.length > 0, `percentages shown: ${seen.join(', ')}`);
  }));
