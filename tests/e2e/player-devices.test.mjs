// The player across devices in Chromium against the real server: the natural
// end of a song is no pause (repeat goes on playing, everywhere), and a
// reloaded tab is still the same device with the playing role, while another
// tab, even one copied with the first tab's storage, is a device of its own.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { startForwarder } from './forwarder.mjs';
import { openBrowser, startServer } from './harness.mjs';
import { audioPaused, audioTime, elapsedSeconds, player, prepare, restoreSong, signIn, waitUntil } from './playerSteps.mjs';

const deviceIdKey = 'auralcrate-device-id';

// The commands a page sends to the playback hub, in order.
function sentCommands(page) {
  const commands = [];
  page.on('request', (request) => {
    if (request.method() === 'POST' && new URL(request.url()).pathname === '/api/playback/commands') {
      commands.push(JSON.parse(request.postData()).command);
    }
  });
  return commands;
}

async function countEnds(page) {
  await page.evaluate(() => {
    window.endedCount = 0;
    document.querySelector('audio').addEventListener('ended', () => (window.endedCount += 1));
  });
  return () => page.evaluate(() => window.endedCount);
}

async function chooseMode(page, title) {
  for (let i = 0; i < 3; i++) {
    if ((await player(page).getByRole('button', { name: title }).count()) > 0) return;
    await player(page).locator('button[title^="Loop"], button[title="Repeat song"]').click();
  }
  await player(page).getByRole('button', { name: title }).waitFor();
}

test('a song that ends by itself sends no pause: repeat plays on, here and on the other device', async () => {
  const server = await startServer();
  const first = await openBrowser();
  const second = await openBrowser();
  try {
    const { songs } = await prepare(server, [
      { title: 'Short Tone', artist: 'Tester', album: 'Tones', seconds: 3 },
      { title: 'Next Tone', artist: 'Tester', album: 'Tones', seconds: 30 },
    ]);
    const short = songs.find((song) => song.title === 'Short Tone');
    await signIn(first.page, server.base, 'admin');
    await restoreSong(first.page, server.base, short);
    await signIn(second.page, server.base, 'admin');
    const commands = sentCommands(first.page);
    const ends = await countEnds(first.page);

    await chooseMode(first.page, 'Repeat song');
    await player(first.page).getByRole('button', { name: 'Play', exact: true }).click();
    await waitUntil('the song to end and start again', async () => (await ends()) >= 1 && (await audioTime(first.page)) > 0.5, 20_000);
    await player(first.page).getByRole('button', { name: 'Pause' }).waitFor();
    await second.page.getByText('Playing on Desktop').waitFor();
    // The other device follows the hub: still playing after the end.
    await waitUntil('the other device to show the song playing', async () => (await player(second.page).getByRole('button', { name: 'Pause' }).count()) > 0);
    await new Promise((resolve) => setTimeout(resolve, 1500));
    assert.equal(await player(second.page).getByRole('button', { name: 'Pause' }).count(), 1, 'the other device shows it playing');
    assert.ok(!commands.includes('pause'), `commands sent: ${commands.join(', ')}`);

    // Without repeat the end leads to the next song, with no pause first.
    await chooseMode(first.page, 'Loop off (autoplay on)');
    await player(first.page).getByText('Next Tone').waitFor({ timeout: 20_000 });
    await player(first.page).getByRole('button', { name: 'Pause' }).waitFor();
    assert.ok(commands.includes('next'), `commands sent: ${commands.join(', ')}`);
    assert.ok(!commands.includes('pause'), `commands sent: ${commands.join(', ')}`);
    for (const browser of [first, second]) assert.deepEqual(browser.consoleErrors, []);
  } finally {
    await first.close();
    await second.close();
    await server.stop();
  }
});

test('a reloaded tab is the same device, paused where it was with the playing control; another tab is another device', async () => {
  const server = await startServer();
  const browser = await openBrowser({ autoplay: true });
  const { page, context } = browser;
  try {
    const { songs } = await prepare(server, [{ title: 'Long Tone', artist: 'Tester', album: 'Tones', seconds: 40 }]);
    await signIn(page, server.base, 'admin');
    await restoreSong(page, server.base, songs[0]);
    await player(page).getByRole('button', { name: 'Play', exact: true }).click();
    // Past the first forced sync, so the session holds a position.
    await waitUntil('the tab to play', async () => (await audioTime(page)) > 7);
    const id = await page.evaluate((key) => sessionStorage.getItem(key), deviceIdKey);

    await page.reload();
    await player(page).getByText('Long Tone').waitFor();
    await page.waitForTimeout(1500);
    assert.equal(await page.getByRole('button', { name: 'Play Here' }).count(), 0, 'the reloaded tab is not passive');
    assert.equal(await page.getByText('(connection lost)').count(), 0);
    // Back where it was, paused (the browser here would allow playing on its
    // own): a reload never starts the music by itself.
    await waitUntil('the position to come back', async () => (await elapsedSeconds(page)) >= 5);
    assert.equal(await audioPaused(page), true, 'the reloaded tab plays by itself');
    assert.ok(await player(page).getByRole('button', { name: 'Play', exact: true }).isEnabled());
    const session = await page.evaluate(async () => (await fetch('/api/playback/session')).json());
    assert.equal(session.state.isPlaying, false, 'the session still says the song plays');
    await player(page).getByRole('button', { name: 'Play', exact: true }).click();
    await waitUntil('the reloaded tab to play', async () => !(await audioPaused(page)) && (await audioTime(page)) > 0.05, 15_000);
    assert.ok((await audioTime(page)) >= 5, 'it plays on from where it was');
    await player(page).getByRole('button', { name: 'Pause' }).waitFor();
    assert.ok(await player(page).getByRole('button', { name: 'Pause' }).isEnabled());
    assert.ok(id, 'the tab keeps a device id');
    assert.equal(await page.evaluate((key) => sessionStorage.getItem(key), deviceIdKey), id);

    // A second tab is a second device; one copied with the first tab's
    // session storage notices and takes an id of its own.
    for (const copied of [false, true]) {
      const other = await context.newPage();
      if (copied) await other.addInitScript(([key, value]) => sessionStorage.setItem(key, value), [deviceIdKey, id]);
      await other.goto(`${server.base}/`);
      await other
        .getByRole('button', { name: 'Play Here' })
        .waitFor()
        .catch(async (error) => {
          const seen = await other.evaluate((key) => [sessionStorage.getItem(key), document.body.innerText.slice(0, 300)], deviceIdKey);
          throw new Error(`${copied ? 'copied' : 'new'} tab (first tab ${id}): ${JSON.stringify(seen)}: ${error.message}`);
        });
      await other.getByText('Playing on Desktop').waitFor();
      const otherId = await other.evaluate((key) => sessionStorage.getItem(key), deviceIdKey);
      assert.ok(otherId && otherId !== id, `the ${copied ? 'copied' : 'new'} tab has its own id: ${otherId}`);
      assert.equal(await page.getByRole('button', { name: 'Play Here' }).count(), 0, 'the first tab still plays');
      await other.close();
    }
    assert.deepEqual(browser.consoleErrors, []);
  } finally {
    await browser.close();
    await server.stop();
  }
});

// Every (title, elapsed, duration) the player bar of a page shows, also those
// gone by the next check.
async function watchPlayerBar(page) {
  await page.evaluate(() => {
    window.shownBar = [];
    const read = () => {
      const text = (id) => document.querySelector(`[data-testid="${id}"]`)?.textContent ?? '';
      const entry = [text('player-title'), text('elapsed'), text('duration')].join('|');
      if (window.shownBar.at(-1) !== entry) window.shownBar.push(entry);
    };
    new MutationObserver(read).observe(document.body, { subtree: true, childList: true, characterData: true });
    read();
  });
  return () => page.evaluate(() => window.shownBar);
}

async function slowNetwork(page) {
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('Network.enable');
  await cdp.send('Network.emulateNetworkConditions', { offline: false, latency: 800, downloadThroughput: 40 * 1024, uploadThroughput: 40 * 1024 });
  return cdp;
}

test('the passive device shows the new song with its own time and length, never the last one\'s', async () => {
  const server = await startServer();
  const first = await openBrowser();
  const second = await openBrowser();
  try {
    const { songs } = await prepare(server, [
      { title: 'First Tone', artist: 'Tester', album: 'Tones', seconds: 30 },
      { title: 'Second Tone', artist: 'Tester', album: 'Tones', seconds: 12 },
    ]);
    await signIn(first.page, server.base, 'admin');
    await first.page.goto(`${server.base}/library`);
    await first.page.getByRole('row').filter({ hasText: 'First Tone' }).click();
    await waitUntil('the first tone to play for a while', async () => (await audioTime(first.page)) > 6, 20_000);
    await signIn(second.page, server.base, 'admin');
    await player(second.page).getByText('First Tone').waitFor();
    const shown = await watchPlayerBar(second.page);
    // The stream of the next song is slow to arrive, so its length is known late.
    await slowNetwork(first.page);
    await player(first.page).getByRole('button', { name: 'Next' }).click();
    await player(second.page).getByText('Second Tone').waitFor({ timeout: 20_000 });
    await waitUntil('the second tone to play', async () => (await audioTime(first.page)) > 1, 30_000);
    await second.page.waitForTimeout(1500);
    const withNewTitle = (await shown()).filter((entry) => entry.startsWith('Second Tone|'));
    assert.ok(withNewTitle.length > 0, 'the new title was shown');
    for (const entry of withNewTitle) {
      const [, elapsed, duration] = entry.split('|');
      assert.notEqual(duration, '0:30', `the last song's length shown with the new title: ${entry}`);
      const [minutes, seconds] = elapsed.split(':').map(Number);
      assert.ok(minutes * 60 + seconds < 6, `the last song's time shown with the new title: ${entry}`);
    }
    for (const browser of [first, second]) assert.deepEqual(browser.consoleErrors, []);
  } finally {
    await first.close();
    await second.close();
    await server.stop();
  }
});

test('"Play Here" on a slow network, then another song at once: that song starts at its beginning', async () => {
  const server = await startServer();
  const first = await openBrowser();
  const second = await openBrowser();
  try {
    const { songs } = await prepare(server, [
      { title: 'Paused Tone', artist: 'Tester', album: 'Tones', seconds: 40 },
      { title: 'Picked Tone', artist: 'Tester', album: 'Tones', seconds: 40 },
    ]);
    const paused = songs.find((song) => song.title === 'Paused Tone');
    await signIn(first.page, server.base, 'admin');
    await restoreSong(first.page, server.base, paused);
    await player(first.page).getByRole('button', { name: 'Play', exact: true }).click();
    await waitUntil('the tone to pass 8 s', async () => (await audioTime(first.page)) > 8, 20_000);
    await player(first.page).getByRole('button', { name: 'Pause' }).click();

    await signIn(second.page, server.base, 'admin');
    await second.page.goto(`${server.base}/library`);
    await second.page.getByRole('button', { name: 'Play Here' }).waitFor();
    await second.page.evaluate(() => {
      window.startedAt = [];
      document.querySelector('audio').addEventListener('playing', (event) => {
        window.startedAt.push([event.target.getAttribute('src'), event.target.currentTime]);
      });
    });
    await slowNetwork(second.page);
    await second.page.getByRole('button', { name: 'Play Here' }).click();
    // This tab plays now; the paused song's stream is still on its slow way
    // (its seek waits for it) when another song is picked.
    await second.page.getByText('Playing on this device').waitFor({ timeout: 20_000 });
    await second.page.getByRole('row').filter({ hasText: 'Picked Tone' }).click();
    const picked = songs.find((song) => song.title === 'Picked Tone');
    const pickedSource = `/api/stream/${encodeURIComponent(picked.id)}`;
    await waitUntil(
      'the picked song to play',
      async () => (await second.page.evaluate(() => window.startedAt)).some(([src]) => src === pickedSource),
      60_000,
    );
    const starts = (await second.page.evaluate(() => window.startedAt)).filter(([src]) => src === pickedSource);
    assert.ok(starts[0][1] < 3, `the picked song started at ${starts[0][1]} s`);
  } finally {
    await first.close();
    await second.close();
    await server.stop();
  }
});

// The playing device goes away (its browser is closed): the hub lets its role
// go, and a song picked on the other device plays there, even one picked
// before the hub noticed.
test('when the playing device is gone, a song clicked on the other device plays there', async () => {
  const server = await startServer();
  const first = await openBrowser();
  const second = await openBrowser();
  let firstOpen = true;
  try {
    const { songs } = await prepare(server, [
      { title: 'Gone Device Tone', artist: 'Tester', album: 'Tones', seconds: 40 },
      { title: 'Picked Here Tone', artist: 'Tester', album: 'Tones', seconds: 40 },
    ]);
    await signIn(first.page, server.base, 'admin');
    await restoreSong(first.page, server.base, songs.find((song) => song.title === 'Gone Device Tone'));
    await player(first.page).getByRole('button', { name: 'Play', exact: true }).click();
    await waitUntil('the first device to play', async () => (await audioTime(first.page)) > 0.5);

    await signIn(second.page, server.base, 'admin');
    const remote = second.page;
    await remote.goto(`${server.base}/library`);
    await remote.getByText('Playing on Desktop').waitFor();

    await first.close();
    firstOpen = false;
    const departed = Date.now();
    await remote.getByRole('row').filter({ hasText: 'Picked Here Tone' }).click();
    await waitUntil(
      'the picked song to play on the remaining device',
      async () => !(await audioPaused(remote)) && (await audioTime(remote)) > 0.3,
      Math.max(0, 10_000 - (Date.now() - departed)),
    );
    await player(remote).getByText('Picked Here Tone').waitFor();
    await remote.getByText('Playing on this device').waitFor();
    assert.deepEqual(second.consoleErrors, []);
  } finally {
    if (firstOpen) await first.close();
    await second.close();
    await server.stop();
  }
});

// The laptop of the household talks to the server through a forwarder that
// can cut its network; the phone (here another desktop) talks to it directly.
async function household(server, tones) {
  const link = await startForwarder(server.port);
  const laptop = await openBrowser();
  const other = await openBrowser();
  const { admin, songs } = await prepare(server, tones);
  await signIn(laptop.page, link.base, 'admin');
  return { link, laptop, other, admin, songs, song: (title) => songs.find((entry) => entry.title === title) };
}

async function playOnLaptop(home, title) {
  await restoreSong(home.laptop.page, home.link.base, home.song(title));
  await player(home.laptop.page).getByRole('button', { name: 'Play', exact: true }).click();
  await waitUntil('the laptop to play', async () => (await audioTime(home.laptop.page)) > 0.5);
}

const playsHere = async (page) => !(await audioPaused(page)) && (await audioTime(page)) > 0.3;
const deviceOf = (page) => page.evaluate((key) => sessionStorage.getItem(key), deviceIdKey);

test('a laptop whose link stalls loses the role: a song clicked on the other device plays, and the laptop, back, follows it', async () => {
  const server = await startServer();
  let home;
  try {
    home = await household(server, [
      { title: 'Lid Tone', artist: 'Tester', album: 'Tones', seconds: 90 },
      { title: 'Picked Tone', artist: 'Tester', album: 'Tones', seconds: 90 },
    ]);
    await playOnLaptop(home, 'Lid Tone');
    const remote = home.other.page;
    await signIn(remote, server.base, 'admin');
    await remote.goto(`${server.base}/library`);
    await remote.getByText('Playing on Desktop').waitFor();

    home.link.stall();
    const shut = Date.now();
    await remote.getByRole('row').filter({ hasText: 'Picked Tone' }).click();
    await waitUntil('the picked song to play on the other device', () => playsHere(remote), 25_000);
    assert.ok(Date.now() - shut < 25_000);
    await player(remote).getByText('Picked Tone').waitFor();
    await remote.getByText('Playing on this device').waitFor();

    // The lid opens: the laptop shows who plays now and plays nothing itself.
    home.link.restore();
    const laptop = home.laptop.page;
    await player(laptop).getByText('Picked Tone').waitFor({ timeout: 15_000 });
    await waitUntil('the laptop to stop its own audio', () => audioPaused(laptop), 15_000);
    await laptop.getByText('Playing on Desktop').waitFor();
    await new Promise((resolve) => setTimeout(resolve, 3000));
    assert.equal(await audioPaused(laptop), true, 'the laptop started playing by itself');
    assert.ok(await playsHere(remote), 'the other device stopped');
    const session = (await home.admin.request('GET', '/api/playback/session')).json;
    assert.equal(session.activeDeviceId, await deviceOf(remote));
    for (const browser of [home.laptop, home.other]) assert.deepEqual(browser.consoleErrors, []);
  } finally {
    await home?.laptop.close();
    await home?.other.close();
    await home?.link.stop();
    await server.stop();
  }
});

test('a short drop of the playing laptop keeps its music and its role; a longer one at a song\'s end waits and goes on', async () => {
  const server = await startServer();
  let home;
  try {
    home = await household(server, [
      { title: 'Drop Tone', artist: 'Tester', album: 'Tones', seconds: 60 },
      { title: 'Bridge Tone', artist: 'Tester', album: 'Tones Two', seconds: 4 },
      { title: 'Coda Tone', artist: 'Tester', album: 'Tones Two', seconds: 30 },
    ]);
    const laptop = home.laptop.page;
    await playOnLaptop(home, 'Drop Tone');
    await waitUntil('the song to be under way', async () => (await audioTime(laptop)) > 2);

    // 8 s without a network: the hub lets the role go meanwhile.
    const before = await audioTime(laptop);
    home.link.down();
    await new Promise((resolve) => setTimeout(resolve, 8000));
    home.link.restore();
    await new Promise((resolve) => setTimeout(resolve, 4000));
    assert.equal(await audioPaused(laptop), false, 'the drop paused the music');
    const after = await audioTime(laptop);
    assert.ok(after - before > 10, `played from ${before} to ${after}`);
    await player(laptop).getByText('Drop Tone').waitFor();
    await waitUntil('the laptop to hold the role again', async () => {
      const session = (await home.admin.request('GET', '/api/playback/session')).json;
      return session.activeDeviceId === (await deviceOf(laptop)) && session.state.isPlaying === true;
    }, 10_000);

    // 14 s without a network as a song ends: the next one is no failure.
    await laptop.goto(`${home.link.base}/library`);
    await laptop.getByRole('row').filter({ hasText: 'Bridge Tone' }).click();
    await player(laptop).getByText('Bridge Tone').waitFor();
    await waitUntil('the short song to play', () => playsHere(laptop));
    home.link.down();
    const cut = Date.now();
    await laptop.getByText('Offline: the server cannot be reached', { exact: false }).waitFor({ timeout: 14_000 });
    await new Promise((resolve) => setTimeout(resolve, Math.max(0, 14_000 - (Date.now() - cut))));
    assert.equal(await laptop.getByText('could not be loaded', { exact: false }).count(), 0, 'a song failed while offline');
    home.link.restore();
    const back = Date.now();
    const title = () => player(laptop).getByTestId('player-title').innerText();
    await waitUntil('the next song to play', async () => (await title()) !== 'Bridge Tone' && (await playsHere(laptop)), 25_000);
    assert.ok(Date.now() - back < 25_000);
    assert.deepEqual(home.laptop.consoleErrors, []);
  } finally {
    await home?.laptop.close();
    await home?.other.close();
    await home?.link.stop();
    await server.stop();
  }
});

// Every command a page sends, with whether an answer (or a failure) came back.
function commandLog(page) {
  const log = [];
  page.on('request', (request) => {
    if (request.method() === 'POST' && new URL(request.url()).pathname === '/api/playback/commands') {
      log.push({ request, command: JSON.parse(request.postData()).command, settled: false });
    }
  });
  const settle = (request) => {
    const entry = log.find((sent) => sent.request === request);
    if (entry) entry.settled = true;
  };
  page.on('requestfinished', settle);
  page.on('requestfailed', settle);
  return log;
}

// Every new source and every seek of a page's audio element from now on.
async function watchJumps(page) {
  await page.evaluate(() => {
    window.audioJumps = [];
    const audio = document.querySelector('audio');
    for (const type of ['loadstart', 'seeking']) {
      audio.addEventListener(type, () => window.audioJumps.push(`${type} ${audio.getAttribute('src')} at ${audio.currentTime}`));
    }
  });
  return () => page.evaluate(() => window.audioJumps);
}

test('a stalled laptop\'s late "next" changes nothing for the device that plays now, and the laptop shows who plays', async () => {
  const server = await startServer();
  let home;
  try {
    home = await household(server, [
      { title: 'Lid Tone', artist: 'Tester', album: 'Tones', seconds: 10 },
      { title: 'Desktop Tone', artist: 'Tester', album: 'Tones', seconds: 90 },
      { title: 'Later Tone', artist: 'Tester', album: 'Tones', seconds: 90 },
    ]);
    const laptop = home.laptop.page;
    const sent = commandLog(laptop);
    await playOnLaptop(home, 'Lid Tone');
    // The whole song is in: the laptop plays it to its end on a stalled link.
    await waitUntil('the laptop to hold the whole song', () =>
      laptop.evaluate(() => {
        const audio = document.querySelector('audio');
        return audio.buffered.length > 0 && audio.duration > 0 && audio.buffered.end(audio.buffered.length - 1) >= audio.duration - 0.05;
      }),
    );
    const desktop = home.other.page;
    await signIn(desktop, server.base, 'admin');
    await desktop.goto(`${server.base}/library`);
    await desktop.getByText('Playing on Desktop').waitFor();

    home.link.stall();
    await desktop.getByRole('button', { name: 'Play Here' }).click();
    await desktop.getByText('Playing on this device').waitFor();
    await desktop.getByRole('row').filter({ hasText: 'Desktop Tone' }).click();
    await player(desktop).getByText('Desktop Tone').waitFor();
    await waitUntil('the desktop to play its song', () => playsHere(desktop));
    const jumps = await watchJumps(desktop);
    // The laptop's song ends; its "next" waits in the stalled link.
    await waitUntil('the laptop to send its next', () => sent.some((entry) => entry.command === 'next'), 20_000);

    home.link.restore();
    await waitUntil('the laptop\'s held commands to be answered', () => sent.every((entry) => entry.settled), 15_000);
    // A command the hub took would wait for the desktop until it carried it out.
    await waitUntil('nothing to wait for the desktop', async () => !(await home.admin.request('GET', '/api/playback/session')).json.pendingCommand);
    await laptop.getByText('Playing on Desktop').waitFor();
    await waitUntil('the laptop to stop its own audio', () => audioPaused(laptop), 15_000);

    assert.deepEqual(await jumps(), [], 'the desktop\'s audio jumped');
    assert.equal(await player(desktop).getByTestId('player-title').innerText(), 'Desktop Tone');
    assert.ok(await playsHere(desktop), 'the desktop stopped');
    const session = (await home.admin.request('GET', '/api/playback/session')).json;
    assert.equal(session.activeDeviceId, await deviceOf(desktop));
    assert.equal(session.state.currentSong.title, 'Desktop Tone');
    for (const browser of [home.laptop, home.other]) assert.deepEqual(browser.consoleErrors, []);
  } finally {
    await home?.laptop.close();
    await home?.other.close();
    await home?.link.stop();
    await server.stop();
  }
});
