// The phone screens in Chromium with touch and mobile emulation, against the
// real server with a library of generated tones.
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';
import { ApiClient, artifactsDir, ingestTones, openBrowser, startServer } from './harness.mjs';
import { waitUntil } from './playerSteps.mjs';

const phone = { viewport: { width: 390, height: 844 }, isMobile: true, hasTouch: true };

// One server and one phone page; a failure keeps a screenshot.
async function withPhone(name, body) {
  const server = await startServer();
  const browser = await openBrowser({ contextOptions: phone });
  try {
    await body({ server, page: browser.page });
    if (browser.consoleErrors.length > 0) throw new Error(`errors in the page: ${browser.consoleErrors.join('; ')}`);
  } catch (error) {
    mkdirSync(artifactsDir, { recursive: true });
    const file = join(artifactsDir, `${name}.png`);
    await browser.page.screenshot({ path: file }).catch(() => {});
    throw new Error(`${error.message}\n(screenshot: ${file})\nserver log:\n${server.log()}`, { cause: error });
  } finally {
    await browser.close();
    await server.stop();
  }
}

const tones = [
  { title: 'Alpha Tone', artist: 'Tone Maker', album: 'Tone Album', seconds: 30 },
  { title: 'Beta Tone', artist: 'Tone Maker', album: 'Tone Album', seconds: 30 },
  { title: 'Gamma Tone', artist: 'Tone Maker', album: 'Tone Album', seconds: 30 },
];

async function phoneSignIn(page, base, username, password = 'secret1') {
  await page.goto(`${base}/login`);
  await page.getByPlaceholder('Enter your username').fill(username);
  await page.getByPlaceholder('Enter your password').fill(password);
  await page.getByRole('button', { name: 'Sign In' }).click();
  await page.waitForURL((url) => url.pathname === '/');
}

// Touches through the DevTools protocol: a real touch stream, one finger.
async function touchSession(page) {
  const cdp = await page.context().newCDPSession(page);
  const touch = (type, points) => cdp.send('Input.dispatchTouchEvent', { type, touchPoints: points });
  const centre = async (locator) => {
    const box = await locator.boundingBox();
    return { x: box.x + box.width / 2, y: box.y + box.height / 2 };
  };
  return {
    async swipe(locator, dx, steps = 6, stepMs = 16) {
      const { x, y } = await centre(locator);
      await touch('touchStart', [{ x, y }]);
      for (let i = 1; i <= steps; i++) {
        await new Promise((resolve) => setTimeout(resolve, stepMs));
        await touch('touchMove', [{ x: x + (dx * i) / steps, y }]);
      }
      await touch('touchEnd', []);
    },
    async hold(locator, ms) {
      const { x, y } = await centre(locator);
      await touch('touchStart', [{ x, y }]);
      await new Promise((resolve) => setTimeout(resolve, ms));
      await touch('touchEnd', []);
    },
  };
}

const miniPlayer = (page) => page.getByRole('region', { name: 'Mini player' });
const resultRow = (page, title) => page.getByRole('region', { name: 'Songs' }).getByRole('button', { name: new RegExp(title) });

async function queueCountLine(page) {
  await miniPlayer(page).getByTestId('mini-player').tap();
  await page.getByRole('button', { name: 'Queue' }).tap();
  const line = await page.getByText(/songs - Now playing #/).innerText();
  await page.goBack();
  await page.getByRole('dialog', { name: 'Now playing' }).waitFor({ state: 'detached' });
  return line;
}

test('phone screens: home rows, play from search, a swipe queues a song and a hold opens its sheet', (t) =>
  withPhone('mobile-screens', async ({ server, page }) => {
    const admin = new ApiClient(server.base);
    await admin.register('admin');
    await ingestTones(admin, server, tones);
    await phoneSignIn(page, server.base, 'admin');

    await page.goto(`${server.base}/`);
    // Read in the page on the frame the row appears, counted from the navigation's start.
    const shownAt = await (
      await page.waitForFunction(() => document.querySelector('section[aria-label="Albums"]') && performance.now(), undefined, { polling: 'raf' })
    ).jsonValue();
    t.diagnostic(`phone home: first rows ${Math.round(shownAt)} ms after navigation on loopback`);
    await page.getByRole('heading', { name: /^Good (morning|afternoon|evening), admin$/ }).waitFor();

    await page.getByRole('link', { name: 'Search' }).tap();
    await page.getByPlaceholder('What do you want to listen to?').fill('Tone');
    await resultRow(page, 'Alpha Tone').tap();
    await miniPlayer(page).getByText('Alpha Tone').waitFor();
    await waitUntil('the tone to play', () => page.evaluate(() => (document.querySelector('audio')?.currentTime ?? 0) > 0.3));

    const touches = await touchSession(page);
    await touches.swipe(resultRow(page, 'Beta Tone'), 110);
    assert.match(await queueCountLine(page), /^2 songs - Now playing #1/);

    await touches.hold(resultRow(page, 'Gamma Tone'), 600);
    const sheet = page.getByRole('dialog', { name: 'Song options' });
    await sheet.getByText('Gamma Tone').waitFor();
    await sheet.getByRole('button', { name: 'Play next' }).waitFor();
    assert.equal(await miniPlayer(page).getByText('Gamma Tone').count(), 0, 'the hold did not play the song');
    await sheet.getByRole('button', { name: 'Add to queue' }).tap();
    await sheet.waitFor({ state: 'detached' });
    assert.match(await queueCountLine(page), /^3 songs - Now playing #1/);
  }));
