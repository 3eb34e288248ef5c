import { act, renderHook } from '@testing-library/react';
import { http, HttpResponse } from 'msw';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  defaultPreferences,
  UserPreferencesProvider,
  useUserPreferences,
} from '../../src/contexts/UserPreferencesProvider';
import { useAuth } from '../../src/features/auth/AuthProvider';
import type { ReactNode } from 'react';
import { advance, alice, testQueryClient, withAuth } from './helpers';
import { server } from './server';

function wrapper(client = testQueryClient()) {
  const Auth = withAuth(client);
  return function Wrapper({ children }: { children: ReactNode }) {
    return (
      <Auth>
        <UserPreferencesProvider>{children}</UserPreferencesProvider>
      </Auth>
    );
  };
}

const usePrefsAndAuth = () => ({ prefs: useUserPreferences(), auth: useAuth() });

// Lets pending promises and timers of the given length run.
describe('UserPreferencesProvider', () => {
  beforeEach(() => {
    vi.useFakeTimers({ shouldAdvanceTime: false, toFake: ['setTimeout', 'clearTimeout'] });
    vi.spyOn(console, 'error').mockImplementation(() => {});
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  it('sends changes made within 450 ms of each other as one request', async () => {
    const puts: { at: number; body: unknown }[] = [];
    let now = 0;
    server.use(
      http.get('*/api/auth/me', () => HttpResponse.json({ user: alice })),
      http.get('*/api/user/preferences', () => HttpResponse.json({ ...defaultPreferences, recEnabled: false })),
      http.put('*/api/user/preferences', async ({ request }) => {
        const body = (await request.json()) as object;
        puts.push({ at: now, body });
        return HttpResponse.json({ ...defaultPreferences, ...body });
      }),
    );
    const { result } = renderHook(usePrefsAndAuth, { wrapper: wrapper() });
    await advance(0);
    await vi.waitFor(() => expect(result.current.prefs.loading).toBe(false));

    const settled: string[] = [];
    act(() => {
      void result.current.prefs.updatePreference('recEnabled', true).then(() => settled.push('first'));
    });
    await advance(100);
    now = 100;
    act(() => {
      void result.current.prefs.updatePreference('recFamiliarity', 0.9).then(() => settled.push('second'));
    });
    await advance(100);
    now = 200;
    act(() => {
      void result.current.prefs.updatePreferences({ listeningMode: 'focus' }).then(() => settled.push('third'));
    });
    expect(result.current.prefs.preferences.recEnabled).toBe(true);
    await advance(449);
    expect(puts).toHaveLength(0);
    await advance(1);
    await vi.waitFor(() => expect(settled).toHaveLength(3));
    expect(puts).toHaveLength(1);
    expect(puts[0].body).toEqual({ recEnabled: true, recFamiliarity: 0.9, listeningMode: 'focus' });
  });

  it('undoes a failed batch by reloading and rejects every change of it', async () => {
    let loads = 0;
    server.use(
      http.get('*/api/auth/me', () => HttpResponse.json({ user: alice })),
      http.get('*/api/user/preferences', () => {
        loads++;
        return HttpResponse.json(defaultPreferences);
      }),
      http.put('*/api/user/preferences', () => HttpResponse.json({ error: 'nope' }, { status: 500 })),
    );
    const { result } = renderHook(usePrefsAndAuth, { wrapper: wrapper() });
    await advance(0);
    await vi.waitFor(() => expect(result.current.prefs.loading).toBe(false));
    const failures: string[] = [];
    act(() => {
      void result.current.prefs.updatePreference('normalizeVolume', true).catch((e: Error) => failures.push(e.message));
      void result.current.prefs.updatePreference('boostQuietSongs', true).catch((e: Error) => failures.push(e.message));
    });
    await advance(450);
    await vi.waitFor(() => expect(failures).toEqual(['nope', 'nope']));
    await vi.waitFor(() => expect(result.current.prefs.preferences.normalizeVolume).toBe(false));
    expect(loads).toBe(2);
  });

  it('refuses a change while signed out and sends nothing', async () => {
    let puts = 0;
    server.use(
      http.get('*/api/auth/me', () => HttpResponse.json({ user: null })),
      http.put('*/api/user/preferences', () => {
        puts++;
        return HttpResponse.json({});
      }),
    );
    const { result } = renderHook(usePrefsAndAuth, { wrapper: wrapper() });
    await advance(0);
    await vi.waitFor(() => expect(result.current.auth.loading).toBe(false));
    await expect(result.current.prefs.updatePreference('recEnabled', true)).rejects.toThrow(
      'Cannot update preferences without an authenticated user',
    );
    await advance(1000);
    expect(puts).toBe(0);
  });

  it('ignores the reply of a load that was running when the user signed out', async () => {
    let answer: (value: Response) => void = () => {};
    server.use(
      http.get('*/api/auth/me', () => HttpResponse.json({ user: alice })),
      http.get('*/api/user/preferences', () => new Promise<Response>((resolve) => (answer = resolve))),
      http.post('*/api/auth/logout', () => HttpResponse.json({ success: true })),
    );
    const { result } = renderHook(usePrefsAndAuth, { wrapper: wrapper() });
    await advance(0);
    await vi.waitFor(() => expect(result.current.prefs.loading).toBe(true));
    await act(async () => {
      await result.current.auth.logout();
    });
    answer(HttpResponse.json({ ...defaultPreferences, listeningMode: 'party', recEnabled: true }) as Response);
    await advance(10);
    expect(result.current.prefs.preferences).toEqual(defaultPreferences);
    expect(result.current.prefs.loading).toBe(false);
  });
});
