// The web client in Chromium against the real server.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { ApiClient, withServerAndBrowser } from './harness.mjs';

const shellRoutes = ['/', '/search', '/library', '/recent', '/insights', '/playlist/p1', '/album/a1', '/artist/x', '/admin', '/debug', '/settings'];

async function signIn(page, base, username, password = 'secret1') {
  await page.goto(`${base}/login`);
  await page.getByPlaceholder('Enter your username').fill(username);
  await page.getByPlaceholder('Enter your password').fill(password);
  await page.getByRole('button', { name: 'Sign In' }).click();
  await page.getByRole('button', { name: 'Sign out' }).waitFor();
}

async function waitForPath(page, path) {
  await page.waitForURL((url) => url.pathname === path, { timeout: 30_000 });
}

test('an empty server registers the first user as administrator and opens the setup', () =>
  withServerAndBrowser('first-user', async ({ server, page }) => {
    await page.goto(`${server.base}/`);
    await waitForPath(page, '/login');
    await page.getByText('Create your admin account to get started').waitFor();
    assert.equal(await page.getByText("Don't have an account? Register").count(), 0);
    await page.getByPlaceholder('Enter your username').fill('admin');
    await page.getByPlaceholder('Enter your password').fill('secret1');
    await page.getByPlaceholder('Confirm your password').fill('secret1');
    await page.getByRole('button', { name: 'Create Account' }).click();
    await waitForPath(page, '/onboarding');
    const me = await page.evaluate(async () => (await fetch('/api/auth/me')).json());
    assert.equal(me.user.username, 'admin');
    assert.equal(me.user.isAdmin, true);
  }));

test('after signing out every route of the shell leads to the sign-in screen', () =>
  withServerAndBrowser('sign-out', async ({ server, page }) => {
    await new ApiClient(server.base).register('admin');
    await signIn(page, server.base, 'admin');
    await page.getByRole('button', { name: 'Sign out' }).click();
    await waitForPath(page, '/login');
    for (const route of shellRoutes) {
      await page.goto(server.base + route);
      await waitForPath(page, '/login');
      await page.getByText('Sign in to your account').waitFor();
    }
  }));

test('a reloaded deep link keeps its route', () =>
  withServerAndBrowser('deep-link', async ({ server, page }) => {
    await new ApiClient(server.base).register('admin');
    await signIn(page, server.base, 'admin');
    for (const [route, heading] of [['/library', 'Library'], ['/insights', 'Insights'], ['/admin', 'Admin']]) {
      await page.goto(server.base + route);
      await page.reload();
      assert.equal(new URL(page.url()).pathname, route);
      await page.getByRole('heading', { name: heading, level: 1 }).waitFor();
    }
  }));

test('a user who is not an administrator sees no Admin link and an empty /admin', () =>
  withServerAndBrowser('non-admin', async ({ server, page }) => {
    const admin = new ApiClient(server.base);
    await admin.register('admin');
    await admin.setSettings({ registrationEnabled: true });
    await new ApiClient(server.base).register('listener');
    await signIn(page, server.base, 'listener');
    const nav = page.getByRole('navigation', { name: 'Main' });
    await nav.getByRole('link', { name: 'Home' }).waitFor();
    assert.equal(await nav.getByRole('link', { name: 'Admin' }).count(), 0);
    await page.goto(`${server.base}/admin`);
    await page.getByRole('button', { name: 'Sign out' }).waitFor();
    assert.equal(new URL(page.url()).pathname, '/admin');
    assert.equal((await page.locator('main').innerText()).trim(), '');
  }));

test('sign-in errors show the server text as it is', () =>
  withServerAndBrowser('sign-in-errors', async ({ server, page }) => {
    const admin = new ApiClient(server.base);
    await admin.register('admin');
    const refused = await new ApiClient(server.base).request('POST', '/api/auth/login', {
      username: 'admin',
      password: 'wrong-password',
    });
    assert.equal(refused.status, 401);
    await page.goto(`${server.base}/login`);
    await page.getByPlaceholder('Enter your username').fill('admin');
    await page.getByPlaceholder('Enter your password').fill('wrong-password');
    await page.getByRole('button', { name: 'Sign In' }).click();
    const alert = page.getByRole('alert');
    await alert.waitFor();
    assert.equal(await alert.innerText(), refused.json.error);
    assert.equal(new URL(page.url()).pathname, '/login');
  }));

test('a playlist name that looks like markup shows as text', async (t) => {
  await withServerAndBrowser('markup-name', async ({ server, page, consoleErrors }) => {
    const name = '<img src=x onerror=alert(1)>';
    const admin = new ApiClient(server.base);
    await admin.register('admin');
    const created = await admin.request('POST', '/api/playlists', { name, description: '' });
    if (created.status === 404) {
      t.skip('the server has no playlist routes yet');
      return;
    }
    assert.equal(created.status, 200, created.text);
    let dialogs = 0;
    page.on('dialog', (dialog) => {
      dialogs += 1;
      void dialog.dismiss();
    });
    await signIn(page, server.base, 'admin');
    const playlists = page.getByRole('region', { name: 'Playlists' });
    await playlists.getByText(name, { exact: true }).waitFor();
    assert.equal(await page.locator('aside img[src="x"]').count(), 0);
    assert.equal(dialogs, 0);
    assert.deepEqual(consoleErrors, []);
  });
});
