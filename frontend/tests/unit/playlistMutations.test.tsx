import { act, renderHook, waitFor } from '@testing-library/react';
import { http, HttpResponse } from 'msw';
import { describe, expect, it } from 'vitest';
import {
  libraryCollectionsKey,
  queryKeys,
  useAddSongToPlaylist,
  useDeletePlaylist,
  useRemoveSongFromPlaylist,
  useReorderPlaylists,
} from '../../src/lib/queries';
import type { PlaylistCard } from '../../src/lib/types';
import { server } from './server';
import { testQueryClient, withQueryClient } from './helpers';

const card = (id: string, songCount = 1): PlaylistCard => ({ id, name: id, description: '', createdAt: 0, songCount });

// The server refuses every change; reads hang so refetches after the
// failure cannot hide what the rollback restored.
function refuseChanges() {
  server.use(
    http.get('*', () => new Promise<Response>(() => {})),
    http.all('*', () => HttpResponse.json({ error: 'refused' }, { status: 500 })),
  );
}

describe('playlist mutations roll back on failure', () => {
  it('reorder restores the cached list', async () => {
    refuseChanges();
    const client = testQueryClient();
    const original = [card('a'), card('b'), card('c')];
    client.setQueryData(queryKeys.playlists, original);
    client.setQueryData(libraryCollectionsKey, { playlists: original, albums: [] });
    const { result } = renderHook(() => useReorderPlaylists(), { wrapper: withQueryClient(client) });
    let error: unknown;
    await act(async () => {
      await result.current.mutateAsync({ fromId: 'a', toId: 'c' }).catch((e) => (error = e));
    });
    expect((error as Error).message).toBe('refused');
    expect(client.getQueryData<PlaylistCard[]>(queryKeys.playlists)?.map((p) => p.id)).toEqual(['a', 'b', 'c']);
  });

  it('reorder shows the new order at once in both lists', async () => {
    let body: unknown;
    server.use(
      http.get('*', () => new Promise<Response>(() => {})),
      http.put('*/api/playlists/:id/reorder', async ({ request, params }) => {
        body = { id: params.id, ...((await request.json()) as object) };
        return HttpResponse.json({ success: true });
      }),
    );
    const client = testQueryClient();
    client.setQueryData(queryKeys.playlists, [card('a'), card('b'), card('c')]);
    client.setQueryData(libraryCollectionsKey, { playlists: [card('a'), card('b'), card('c')], albums: [] });
    const { result } = renderHook(() => useReorderPlaylists(), { wrapper: withQueryClient(client) });
    await act(async () => {
      await result.current.mutateAsync({ fromId: 'a', toId: 'c' });
    });
    expect(body).toEqual({ id: 'a', newPosition: 2 });
    expect(client.getQueryData<PlaylistCard[]>(queryKeys.playlists)?.map((p) => p.id)).toEqual(['b', 'c', 'a']);
    expect(
      client.getQueryData<{ playlists: PlaylistCard[] }>(libraryCollectionsKey)?.playlists.map((p) => p.id),
    ).toEqual(['b', 'c', 'a']);
  });

  it('reordering onto a pinned playlist sends nothing', async () => {
    let requests = 0;
    server.use(
      http.get('*', () => new Promise<Response>(() => {})),
      http.put('*', () => {
        requests++;
        return HttpResponse.json({});
      }),
    );
    const client = testQueryClient();
    client.setQueryData(queryKeys.playlists, [{ ...card('p'), pinnedAt: 3 }, card('a')]);
    const { result } = renderHook(() => useReorderPlaylists(), { wrapper: withQueryClient(client) });
    await act(async () => {
      await result.current.mutateAsync({ fromId: 'a', toId: 'p' });
    });
    expect(requests).toBe(0);
  });

  it('adding a song counts it at once and restores tracks and playlist on failure', async () => {
    let refuse: () => void = () => {};
    const refused = new Promise<void>((resolve) => (refuse = resolve));
    server.use(
      http.get('*', () => new Promise<Response>(() => {})),
      http.post('*', async () => {
        await refused;
        return HttpResponse.json({ error: 'refused' }, { status: 500 });
      }),
    );
    const client = testQueryClient();
    client.setQueryData(queryKeys.playlist('p1'), { ...card('p1', 2) });
    client.setQueryData(queryKeys.playlistTracks('p1'), [{ id: 's1' }, { id: 's2' }]);
    client.setQueryData(queryKeys.playlists, [card('p1', 2)]);
    const { result } = renderHook(() => useAddSongToPlaylist(), { wrapper: withQueryClient(client) });
    let failed = false;
    await act(async () => {
      const pending = result.current.mutateAsync({ playlistId: 'p1', songId: 's3' }).catch(() => (failed = true));
      await waitFor(() => expect(client.getQueryData<PlaylistCard>(queryKeys.playlist('p1'))?.songCount).toBe(3));
      expect(client.getQueryData<PlaylistCard[]>(queryKeys.playlists)?.[0].songCount).toBe(3);
      refuse();
      await pending;
    });
    expect(failed).toBe(true);
    expect(client.getQueryData<PlaylistCard>(queryKeys.playlist('p1'))?.songCount).toBe(2);
    expect(client.getQueryData<{ id: string }[]>(queryKeys.playlistTracks('p1'))?.map((s) => s.id)).toEqual(['s1', 's2']);
  });

  it('removing a song restores only the tracks on failure, and never counts below zero', async () => {
    refuseChanges();
    const client = testQueryClient();
    client.setQueryData(queryKeys.playlist('p1'), { ...card('p1', 0) });
    client.setQueryData(queryKeys.playlistTracks('p1'), [{ id: 's1' }]);
    const { result } = renderHook(() => useRemoveSongFromPlaylist(), { wrapper: withQueryClient(client) });
    await act(async () => {
      await result.current.mutateAsync({ playlistId: 'p1', songId: 's1' }).catch(() => {});
    });
    expect(client.getQueryData<PlaylistCard>(queryKeys.playlist('p1'))?.songCount).toBe(0);
    expect(client.getQueryData<{ id: string }[]>(queryKeys.playlistTracks('p1'))?.map((s) => s.id)).toEqual(['s1']);
  });

  it('deleting a playlist brings it back on failure', async () => {
    refuseChanges();
    const client = testQueryClient();
    client.setQueryData(queryKeys.playlists, [card('a'), card('b')]);
    const { result } = renderHook(() => useDeletePlaylist(), { wrapper: withQueryClient(client) });
    await act(async () => {
      await result.current.mutateAsync('a').catch(() => {});
    });
    expect(client.getQueryData<PlaylistCard[]>(queryKeys.playlists)?.map((p) => p.id)).toEqual(['a', 'b']);
  });

  it('a playlist deleted elsewhere (404) stays out of the list', async () => {
    server.use(
      http.get('*', () => new Promise<Response>(() => {})),
      http.delete('*/api/playlists/:id', () => HttpResponse.json({ error: 'playlist not found' }, { status: 404 })),
    );
    const client = testQueryClient();
    client.setQueryData(queryKeys.playlists, [card('a'), card('b')]);
    const { result } = renderHook(() => useDeletePlaylist(), { wrapper: withQueryClient(client) });
    await act(async () => {
      await result.current.mutateAsync('a').catch(() => {});
    });
    expect(client.getQueryData<PlaylistCard[]>(queryKeys.playlists)?.map((p) => p.id)).toEqual(['b']);
  });
});
