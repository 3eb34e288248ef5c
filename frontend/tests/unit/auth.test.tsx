import { act, renderHook, waitFor } from '@testing-library/react';
import { http, HttpResponse } from 'msw';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { useAuth } from '../../src/features/auth/AuthProvider';
import { signedInUserKey } from '../../src/lib/offline/signedInUser';
import { queryKeys } from '../../src/lib/queries';
import { alice, testQueryClient, withAuth } from './helpers';
import { server } from './server';

describe('AuthProvider', () => {
  afterEach(() => vi.unstubAllGlobals());

  it('clears the query cache on sign-out, so the next user sees nothing of the last one', async () => {
    server.use(
      http.get('*/api/auth/me', () => HttpResponse.json({ user: alice })),
      http.post('*/api/auth/logout', () => HttpResponse.json({ success: true })),
    );
    const client = testQueryClient();
    const { result } = renderHook(() => useAuth(), { wrapper: withAuth(client) });
    await waitFor(() => expect(result.current.user?.id).toBe('u1'));
    client.setQueryData(queryKeys.playlists, [{ id: 'secret' }]);
    await act(async () => {
      await result.current.logout();
    });
    expect(result.current.user).toBeNull();
    expect(client.getQueryData(queryKeys.playlists)).toBeUndefined();
  });

  it('deletes the offline copies of API replies before showing the user as signed out', async () => {
    server.use(
      http.get('*/api/auth/me', () => HttpResponse.json({ user: alice })),
      http.post('*/api/auth/logout', () => HttpResponse.json({ success: true })),
    );
    let finishDelete: (done: boolean) => void = () => {};
    const deleteCache = vi.fn(() => new Promise<boolean>((resolve) => (finishDelete = resolve)));
    vi.stubGlobal('caches', { delete: deleteCache });
    const { result } = renderHook(() => useAuth(), { wrapper: withAuth(testQueryClient()) });
    await waitFor(() => expect(result.current.user?.id).toBe('u1'));
    let signedOut: Promise<void> = Promise.resolve();
    act(() => {
      signedOut = result.current.logout();
    });
    await waitFor(() => expect(deleteCache).toHaveBeenCalledWith('auralcrate-runtime-v2'));
    expect(result.current.user?.id).toBe('u1');
    await act(async () => {
      finishDelete(true);
      await signedOut;
    });
    expect(result.current.user).toBeNull();
  });

  it('keeps the user signed in when the server refuses the sign-out', async () => {
    server.use(
      http.get('*/api/auth/me', () => HttpResponse.json({ user: alice })),
      http.post('*/api/auth/logout', () => HttpResponse.json({ error: 'database is locked' }, { status: 500 })),
    );
    const client = testQueryClient();
    const { result } = renderHook(() => useAuth(), { wrapper: withAuth(client) });
    await waitFor(() => expect(result.current.user?.id).toBe('u1'));
    client.setQueryData(queryKeys.playlists, [{ id: 'mine' }]);
    let failure: unknown;
    await act(async () => {
      await result.current.logout().catch((error) => (failure = error));
    });
    expect((failure as Error).message).toBe('database is locked');
    expect(result.current.user?.id).toBe('u1');
    expect(client.getQueryData(queryKeys.playlists)).toEqual([{ id: 'mine' }]);
  });

  describe('the sign-in kept for a server out of reach', () => {
    afterEach(() => localStorage.clear());
    const bob = { ...alice, id: 'u2', username: 'bob' };

    it.each([
      ['an unreachable server opens as the user it last named', null, () => HttpResponse.error(), 'u1', true],
      ['an unreachable server with nobody named opens signed out', 'none', () => HttpResponse.error(), null, false],
      ['a signed-out answer forgets the user', null, () => HttpResponse.json({ user: null }), null, false],
      ['another user answered replaces the one kept', null, () => HttpResponse.json({ user: bob }), 'u2', true],
    ])('%s', async (_, kept, answer, expected, stored) => {
      if (kept !== 'none') localStorage.setItem(signedInUserKey, JSON.stringify(alice));
      server.use(http.get('*/api/auth/me', answer));
      const { result } = renderHook(() => useAuth(), { wrapper: withAuth(testQueryClient()) });
      await waitFor(() => expect(result.current.loading).toBe(false));
      expect(result.current.user?.id ?? null).toBe(expected);
      expect(localStorage.getItem(signedInUserKey) !== null).toBe(stored);
    });

    it('is forgotten on sign-out together with the kept replies', async () => {
      server.use(
        http.get('*/api/auth/me', () => HttpResponse.json({ user: alice })),
        http.post('*/api/auth/logout', () => HttpResponse.json({ success: true })),
      );
      const deleteCache = vi.fn(async () => true);
      vi.stubGlobal('caches', { delete: deleteCache });
      const { result } = renderHook(() => useAuth(), { wrapper: withAuth(testQueryClient()) });
      await waitFor(() => expect(result.current.user?.id).toBe('u1'));
      expect(JSON.parse(localStorage.getItem(signedInUserKey) ?? 'null')?.id).toBe('u1');
      await act(async () => {
        await result.current.logout();
      });
      expect(localStorage.getItem(signedInUserKey)).toBeNull();
      expect(deleteCache).toHaveBeenCalledWith('auralcrate-runtime-v2');
    });

    it('a sign-in as another user starts without the replies kept for the last one', async () => {
      localStorage.setItem(signedInUserKey, JSON.stringify(alice));
      server.use(
        http.get('*/api/auth/me', () => HttpResponse.json({ user: null })),
        http.post('*/api/auth/login', () => HttpResponse.json(bob)),
      );
      const deleteCache = vi.fn(async () => true);
      vi.stubGlobal('caches', { delete: deleteCache });
      const { result } = renderHook(() => useAuth(), { wrapper: withAuth(testQueryClient()) });
      await waitFor(() => expect(result.current.loading).toBe(false));
      await act(async () => {
        await result.current.login('bob', 'secret1');
      });
      expect(deleteCache).toHaveBeenCalledWith('auralcrate-runtime-v2');
      expect(JSON.parse(localStorage.getItem(signedInUserKey) ?? 'null')?.id).toBe('u2');
    });
  });

  it('treats a failed current-user look-up as signed out and stops loading', async () => {
    server.use(http.get('*/api/auth/me', () => new HttpResponse(null, { status: 503 })));
    const { result } = renderHook(() => useAuth(), { wrapper: withAuth(testQueryClient()) });
    await waitFor(() => expect(result.current.loading).toBe(false));
    expect(result.current.user).toBeNull();
  });
});
