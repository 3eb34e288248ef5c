// The web client in Chromium against the real server.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';
import { ApiClient, openBrowser, startServer, withServerAndBrowser } from './harness.mjs';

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

test('a user who is not an administrator sees no Admin link and is told the administrators\' pages are not theirs', () =>
  withServerAndBrowser('non-admin', async ({ server, page }) => {
    const admin = new ApiClient(server.base);
    await admin.register('admin');
    await admin.setSettings({ registrationEnabled: true });
    await new ApiClient(server.base).register('listener');
    await signIn(page, server.base, 'listener');
    const nav = page.getByRole('navigation', { name: 'Main' });
    await nav.getByRole('link', { name: 'Home' }).waitFor();
    assert.equal(await nav.getByRole('link', { name: 'Admin' }).count(), 0);
    for (const route of ['/admin', '/debug', '/debug-errors']) {
      await page.goto(`${server.base}${route}`);
      const main = page.locator('main');
      await main.getByText('This page is for administrators').waitFor();
      assert.equal(new URL(page.url()).pathname, route);
      await main.getByRole('link', { name: 'Back to home' }).click();
      await waitForPath(page, '/');
    }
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

const phone = {
  viewport: { width: 390, height: 844 },
  isMobile: true,
  hasTouch: true,
  userAgent:
    'Mozilla/5.0 (iPhone; CPU iPhone OS 17_0 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.0 Mobile/15E148 Safari/604.1',
};

// Every sign-in of the server ends, as when sessions expire while pages are open.
function endAllSessions(server) {
  execFileSync('sqlite3', [join(server.workDir, 'auralcrate.db'), 'DELETE FROM sessions']);
}

// Each case: the layout, where it goes once the session has ended, and the
// empty-list text that a refused read must never show.
const lapseCases = [
  {
    name: 'desktop library',
    contextOptions: {},
    async go(page) {
      await page.getByRole('link', { name: 'Library', exact: true }).click();
    },
    emptyText: 'No songs found',
  },
  {
    name: 'desktop search',
    contextOptions: {},
    async go(page) {
      await page.getByRole('link', { name: 'Search', exact: true }).click();
      await page.getByPlaceholder('Search songs, artists, albums, or genres...').fill('salt');
    },
    emptyText: 'No results for "salt"',
  },
  {
    name: 'phone library',
    contextOptions: phone,
    async go(page) {
      await page.getByRole('navigation', { name: 'Tabs' }).getByRole('link', { name: 'Library' }).tap();
    },
    emptyText: 'Create your first playlist',
  },
];

test('an ended sign-in shows where the page read, in words, never an empty list', async () => {
  const server = await startServer();
  try {
    await new ApiClient(server.base).register('admin');
    for (const lapse of lapseCases) {
      const browser = await openBrowser({ contextOptions: lapse.contextOptions });
      const { page } = browser;
      try {
        await page.goto(`${server.base}/login`);
        await page.getByPlaceholder('Enter your username').fill('admin');
        await page.getByPlaceholder('Enter your password').fill('secret1');
        await page.getByRole('button', { name: 'Sign In' }).click();
        await page.waitForURL((url) => url.pathname === '/');
        await page.getByText('Loading', { exact: false }).first().waitFor({ state: 'detached' }).catch(() => {});
        endAllSessions(server);
        await lapse.go(page);
        const main = page.getByRole('main');
        await main.getByRole('alert').filter({ hasText: 'Your sign-in has ended: sign in again to see this.' }).first().waitFor({ timeout: 15_000 });
        assert.equal(await main.getByText('unauthorized', { exact: true }).count(), 0, `${lapse.name}: a bare "unauthorized"`);
        assert.equal(await page.getByText(lapse.emptyText, { exact: false }).count(), 0, `${lapse.name}: an empty list shown`);
        await page.getByTestId('sign-in-lapse').getByText('unauthorized', { exact: false }).waitFor();
        await page.getByTestId('sign-in-lapse').getByText('Your sign-in has ended.', { exact: false }).waitFor();
        await page.getByTestId('sign-in-lapse').getByRole('button', { name: 'Sign in again' }).waitFor();
        assert.deepEqual(browser.consoleErrors, [], lapse.name);
      } catch (error) {
        throw new Error(`${lapse.name}: ${error.message}`, { cause: error });
      } finally {
        await browser.close();
      }
    }
  } finally {
    await server.stop();
  }
});

test('an ended sign-in shows on an idle page, its playback stream stops asking, and signing in again leads back', async () => {
  const server = await startServer();
  const browser = await openBrowser();
  const { page } = browser;
  try {
    await new ApiClient(server.base).register('admin');
    await signIn(page, server.base, 'admin');
    await page.getByRole('link', { name: 'Library', exact: true }).click();
    await waitForPath(page, '/library');
    await page.getByRole('heading', { name: 'Library', exact: true, level: 1 }).waitFor();
    let streamTries = 0;
    page.on('request', (request) => {
      if (new URL(request.url()).pathname === '/api/playback/stream') streamTries += 1;
    });
    endAllSessions(server);
    const ended = Date.now();
    // Nothing is clicked: the page only holds its playback stream open.
    await page.getByTestId('sign-in-lapse').getByText('Your sign-in has ended.', { exact: false }).waitFor({ timeout: 20_000 });
    await new Promise((resolve) => setTimeout(resolve, Math.max(0, 20_000 - (Date.now() - ended))));
    assert.ok(streamTries <= 2, `the stream was tried ${streamTries} times in 20 s`);
    await page.getByTestId('sign-in-lapse').getByRole('button', { name: 'Sign in again' }).click();
    await page.getByPlaceholder('Enter your username').fill('admin');
    await page.getByPlaceholder('Enter your password').fill('secret1');
    await page.getByRole('button', { name: 'Sign In' }).click();
    await waitForPath(page, '/library');
    await page.getByRole('heading', { name: 'Library', exact: true, level: 1 }).waitFor();
    assert.deepEqual(browser.consoleErrors, []);
  } finally {
    await browser.close();
    await server.stop();
  }
});
