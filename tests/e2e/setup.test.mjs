// The first-run setup in Chromium against the real server.
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';
import { withServerAndBrowser } from './harness.mjs';

async function waitForPath(page, path, timeout = 30_000) {
  await page.waitForURL((url) => url.pathname === path, { timeout });
}

test('the first administrator runs the setup, which is then complete', () =>
  withServerAndBrowser('setup', async ({ server, page }) => {
    const folders = ['inbox', 'library', 'failed'].map((name) => join(server.workDir, 'setup', name));
    folders.forEach((folder) => mkdirSync(folder, { recursive: true }));
    await page.goto(`${server.base}/`);
    await waitForPath(page, '/login');
    await page.getByPlaceholder('Enter your username').fill('admin');
    await page.getByPlaceholder('Enter your password').fill('secret1');
    await page.getByPlaceholder('Confirm your password').fill('secret1');
    await page.getByRole('button', { name: 'Create Account' }).click();
    await waitForPath(page, '/onboarding');
    const before = await page.evaluate(async () => (await fetch('/api/admin/settings')).json());

    await page.getByText('Welcome to AuralCrate').waitFor();
    await page.getByPlaceholder('/mnt/music/inbox').fill(folders[0]);
    await page.getByPlaceholder('/mnt/music/library').fill(folders[1]);
    await page.getByPlaceholder('/mnt/music/failed').fill(folders[2]);
    await page.getByRole('button', { name: 'Continue' }).click();
    await page.getByRole('button', { name: /High quality/ }).click();
    await page.getByText('Current: 192 kbps, 4 parallel jobs').waitFor();
    await page.getByRole('button', { name: 'Continue' }).click();
    await page.getByRole('button', { name: 'Continue' }).click();
    const finished = Date.now();
    await page.getByRole('button', { name: 'Continue' }).click();
    await page.getByText("You're ready to party!").waitFor();

    const after = await page.evaluate(async () => (await fetch('/api/admin/settings')).json());
    assert.equal(after.onboardingCompleted, true);
    assert.equal(after.unprocessedDir, folders[0]);
    assert.equal(after.opusKbps, 192);
    assert.equal(after.spotifyClientSecret, before.spotifyClientSecret);
    await waitForPath(page, '/', 15_000);
    assert.ok(Date.now() - finished >= 4500, 'home opens after 5 s');

    await page.goto(`${server.base}/onboarding`);
    for (const text of ['3 seconds', '2 seconds', '1 second...']) await page.getByText(text, { exact: false }).waitFor();
    await waitForPath(page, '/');
  }));
