import { render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { http, HttpResponse } from 'msw';
import { describe, expect, it } from 'vitest';
import { defaultPreferences, UserPreferencesProvider } from '../../src/contexts/UserPreferencesProvider';
import InsightsPage, { formatMs } from '../../src/features/pages/InsightsPage';
import SettingsPage from '../../src/features/pages/SettingsPage';
import { aboutRows, parseBuildVersion } from '../../src/features/settings/buildVersion';
import { alice, testQueryClient, withAuth } from './helpers';
import { server } from './server';

describe('build versions', () => {
  it.each([
    ['0.4.1', { version: '', hash: '0.4.1', dirty: false }],
    ['1.2.0-abc123dirty', { version: '1.2.0', hash: 'abc123', dirty: true }],
    ['', null],
    ['dev', { version: '', hash: 'dev', dirty: false }],
  ])('%j parses to %o', (text, parsed) => {
    expect(parseBuildVersion(text)).toEqual(parsed);
  });

  it.each([
    ['0.4.1', '0.4.1', [['Version', ' (0.4.1)']]],
    ['1.0-abc', '2.0-abc', [['Client Version', '1.0-abc'], ['Server Version', '2.0-abc']]],
    ['0.4.1', 'dev', [['Client Version', '0.4.1'], ['Server Version', 'dev']]],
    ['0.4.1', undefined, [['Client Version', '0.4.1'], ['Server Version', '...']]],
  ])('client %s and server %s give the rows %j', (client, serverText, rows) => {
    expect(aboutRows(client, serverText).map((row) => [row.title, row.value])).toEqual(rows);
  });

  it('names a different commit in the descriptions', () => {
    expect(aboutRows('0.4.1', 'dev')[0].description).toBe('Built from a different commit than the server');
  });
});

describe('SettingsPage', () => {
  it('a listening-mode pick sends one update with the mode and its three weights', async () => {
    const puts: Record<string, unknown>[] = [];
    server.use(
      http.get('*/api/auth/me', () => HttpResponse.json({ user: alice })),
      http.get('*/api/user/preferences', () =>
        HttpResponse.json({ ...defaultPreferences, recEnabled: true, spotifyEnabled: true, listeningMode: 'default' }),
      ),
      http.get('*/api/user/listening-modes', () =>
        HttpResponse.json({
          modes: [
            { id: 'default', name: 'Default', description: 'Balanced', familiarity: 0.5, exploration: 0.5, recency: 0.5 },
            { id: 'focus', name: 'Focus', description: 'Familiar', familiarity: 0.9, exploration: 0.1, recency: 0.4 },
          ],
        }),
      ),
      http.get('*/api/info', () => HttpResponse.json({ version: '0.4.1' })),
      http.put('*/api/user/preferences', async ({ request }) => {
        const body = (await request.json()) as Record<string, unknown>;
        puts.push(body);
        return HttpResponse.json({ ...defaultPreferences, ...body });
      }),
    );
    const Auth = withAuth(testQueryClient(), '/settings');
    render(
      <Auth>
        <UserPreferencesProvider>
          <SettingsPage user={alice} />
        </UserPreferencesProvider>
      </Auth>,
    );
    await userEvent.click(await screen.findByRole('button', { name: /Focus/ }, { timeout: 5000 }));
    await waitFor(() => expect(puts).toHaveLength(1), { timeout: 3000 });
    expect(puts[0]).toEqual({ listeningMode: 'focus', recFamiliarity: 0.9, recExploration: 0.1, recRecency: 0.4 });
    expect(screen.getByText('Client and server are fully in sync')).toBeTruthy();
  });
});

describe('InsightsPage', () => {
  it('draws skip bars and listen times, and reports a failed load', async () => {
    server.use(
      http.get('*/api/auth/me', () => HttpResponse.json({ user: alice })),
      http.get('*/api/user/listening-modes', () => HttpResponse.json({ modes: [] })),
      http.get('*/api/insights/overview', () =>
        HttpResponse.json({
          skips: { songs: [{ songId: 's1', title: 'Skippy', plays: 4, skips: 3 }] },
          history: { totalPlays: 4, totalSkips: 3 },
          recent: [{ id: 'l1', title: 'Tune', artist: 'Band', skipped: true, listenMs: 125000, durationMs: 0 }],
        }),
      ),
    );
    const Auth = withAuth(testQueryClient(), '/insights');
    const view = render(
      <Auth>
        <InsightsPage />
      </Auth>,
    );
    await screen.findByText('Skippy');
    expect(screen.getAllByText('75%')).toHaveLength(2);
    expect(screen.getByTestId('bar').style.width).toBe('75%');
    expect(screen.getByText('2:05 / -')).toBeTruthy();
    expect(screen.getByText('Skipped')).toBeTruthy();
    expect(formatMs(125000)).toBe('2:05');
    view.unmount();

    server.use(http.get('*/api/insights/overview', () => HttpResponse.json({ error: 'engine down' }, { status: 500 })));
    const Again = withAuth(testQueryClient(), '/insights');
    render(
      <Again>
        <InsightsPage />
      </Again>,
    );
    await screen.findByText('Could not load insights: engine down');
    expect(screen.getByRole('button', { name: 'Refresh' })).toBeTruthy();
  });
});
