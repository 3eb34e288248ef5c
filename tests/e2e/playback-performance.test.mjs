// The player on loopback: how soon a play click is heard, how soon a passive
// device's command comes back acknowledged, and that only the audio element
// fetches the stream.
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';
import { ApiClient, artifactsDir, openBrowser, startServer } from './harness.mjs';
import { audioPaused, audioTime, player, prepare, restoreSong, signIn, waitUntil } from './playerSteps.mjs';

const runs = 5;
const playBudgetMs = 600;
const ackBudgetMs = 500;
// See performance.test.mjs: the times are reported, and held to their budgets
// only when AURALCRATE_PERF_STRICT=1 asks for it on a quiet machine.
const strict = process.env.AURALCRATE_PERF_STRICT === '1';
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

test('a play click is heard and a remote command acknowledged within their budgets', async () => {
  const server = await startServer();
  const first = await openBrowser();
  const second = await openBrowser();
  try {
    const { admin, songs } = await prepare(server, [{ title: 'Timing Tone', artist: 'Tester', album: 'Tones', seconds: 60 }]);
    await admin.setSettings({ registrationEnabled: true });
    const streamFetchers = new Set();
    first.page.on('request', (request) => {
      if (new URL(request.url()).pathname.startsWith('/api/stream/')) streamFetchers.add(request.resourceType());
    });
    // Each run is a user of its own: a reloaded page would find the last
    // page load still named as the playing device.
    const playTimes = [];
    for (let i = 0; i < runs; i++) {
      await new ApiClient(server.base).register(`listener${i}`);
      if (i > 0) await first.page.getByRole('button', { name: 'Sign out' }).click();
      await signIn(first.page, server.base, `listener${i}`);
      await restoreSong(first.page, server.base, songs[0]);
      const clicked = Date.now();
      await player(first.page).getByRole('button', { name: 'Play', exact: true }).click();
      await waitUntil('the audio to start', async () => (await audioTime(first.page)) > 0, 10_000);
      playTimes.push(Date.now() - clicked);
    }

    await signIn(second.page, server.base, `listener${runs - 1}`);
    await second.page.getByText('Playing on Desktop').waitFor();
    const ackTimes = [];
    for (let i = 0; i < runs; i++) {
      const playing = !(await audioPaused(first.page));
      const button = player(second.page).getByRole('button', { name: playing ? 'Pause' : 'Play', exact: true });
      await button.waitFor();
      await waitUntil('the controls', () => button.isEnabled());
      const pressed = Date.now();
      await button.click();
      const next = player(second.page).getByRole('button', { name: playing ? 'Play' : 'Pause', exact: true });
      await waitUntil('the acknowledgement', async () => (await next.count()) > 0 && (await next.isEnabled()), 10_000);
      ackTimes.push(Date.now() - pressed);
      assert.equal(await audioPaused(first.page), playing);
    }

    const summary = {
      playToSoundMs: median(playTimes),
      playRunsMs: playTimes,
      commandToAckMs: median(ackTimes),
      ackRunsMs: ackTimes,
      streamFetchedBy: [...streamFetchers],
    };
    mkdirSync(artifactsDir, { recursive: true });
    writeFileSync(join(artifactsDir, 'playback-performance.json'), JSON.stringify(summary, null, 2));
    console.log(
      `play click to currentTime > 0: ${summary.playToSoundMs} ms (median of ${runs}: ${playTimes.join(', ')}); ` +
        `passive command to acknowledged snapshot: ${summary.commandToAckMs} ms (${ackTimes.join(', ')})`,
    );
    assert.deepEqual(summary.streamFetchedBy, ['media']);
    if (strict) {
      assert.ok(summary.playToSoundMs <= playBudgetMs, `play took ${summary.playToSoundMs} ms`);
      assert.ok(summary.commandToAckMs <= ackBudgetMs, `acknowledgement took ${summary.commandToAckMs} ms`);
    }
  } finally {
    await first.close();
    await second.close();
    await server.stop();
  }
});
