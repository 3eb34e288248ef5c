import { act, render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { http, HttpResponse } from 'msw';
import type { ReactNode } from 'react';
import { Route, Routes } from 'react-router-dom';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FlaggedProvider } from '../../src/contexts/FlaggedProvider';
import { PlaylistProvider } from '../../src/contexts/PlaylistProvider';
import { SongActionsProvider } from '../../src/contexts/SongActionsProvider';
import { UndoToastProvider } from '../../src/contexts/UndoToastProvider';
import AlbumPage from '../../src/features/pages/AlbumPage';
import LibraryPage from '../../src/features/pages/LibraryPage';
import PlaylistPage from '../../src/features/pages/PlaylistPage';
import RecentPage from '../../src/features/pages/RecentPage';
import SearchPage from '../../src/features/pages/SearchPage';
import { PlaybackEngineProvider } from '../../src/features/player/PlaybackEngineProvider';
import { noteReached, noteUnreachable } from '../../src/lib/offline/reachability';
import type { SongItem } from '../../src/lib/types';
import { alice, testQueryClient, withAuth } from './helpers';
import { server } from './server';

const song = (id: string, extra: Partial<SongItem> = {}): SongItem => ({
  id,
  title: `Title ${id}`,
  artist: 'Artist',
  album: 'Album',
  albumId: 'al',
  duration: 100,
  playable: true,
  ...extra,
});

function renderAt(path: string, element: ReactNode, route: string) {
  const Auth = withAuth(testQueryClient(), path);
  const actions = { addToQueue: vi.fn(), addSongsToQueue: vi.fn(), playNext: vi.fn(), editSong: vi.fn() };
  return render(
    <Auth>
      <PlaybackEngineProvider>
        <FlaggedProvider>
          <UndoToastProvider>
            <PlaylistProvider requestPlaylist={() => Promise.resolve(null)}>
              <SongActionsProvider value={actions}>
                <Routes>
                  <Route path={route} element={element} />
                </Routes>
              </SongActionsProvider>
            </PlaylistProvider>
          </UndoToastProvider>
        </FlaggedProvider>
      </PlaybackEngineProvider>
    </Auth>,
  );
}

beforeEach(() => {
  server.use(
    http.get('*/api/auth/me', () => HttpResponse.json({ user: alice })),
    http.get('*/api/playlists', () => HttpResponse.json({ playlists: [] })),
    http.get('*/api/songs/count', () => HttpResponse.json({ count: 7 })),
    http.get('*/api/search/history', () => HttpResponse.json({ queries: [], songs: [] })),
    http.post('*/api/playlists/:id/played', () => HttpResponse.json({ success: true })),
    http.get('*/api/recommend/hints', () => HttpResponse.json({ songHints: [], artistHints: [] })),
    http.post('*/api/search/history', () => HttpResponse.json({ success: true })),
    http.post('*/api/search/history/song', () => HttpResponse.json({ success: true })),
  );
});

// Screens that keep their reads in their own state load them again when the
// server answers after an unreachable spell, without a navigation.
describe('pages outside the query cache after an offline spell', () => {
  const pages = [
    { name: 'Recently Added', path: '/recent', element: <RecentPage onPlay={vi.fn()} currentSong={null} isPlaying={false} /> },
    { name: 'Library', path: '/library', element: <LibraryPage onPlay={vi.fn()} currentSong={null} isPlaying={false} /> },
  ];
  for (const page of pages) {
    it(`${page.name} reads its songs anew when the server answers again`, async () => {
      let title = 'Before';
      server.use(http.get('*/api/songs', () => HttpResponse.json({ songs: [song('s1', { title })] })));
      renderAt(page.path, page.element, page.path);
      expect(await screen.findByText('Before')).toBeTruthy();

      title = 'After';
      act(() => noteUnreachable());
      expect(screen.getByText('Before')).toBeTruthy(); // nothing reads while unreachable
      act(() => noteReached());
      expect(await screen.findByText('After')).toBeTruthy();
    });
  }
});

describe('SearchPage', () => {
  it('sends no search for letters deleted within 300 ms, and searches the untrimmed term after it', async () => {
    const searched: string[] = [];
    server.use(
      http.get('*/api/search', ({ request }) => {
        searched.push(new URL(request.url).searchParams.get('q') ?? '');
        return HttpResponse.json({ songs: [song('s1')], albums: [] });
      }),
    );
    const onPlay = vi.fn();
    renderAt('/search', <SearchPage onPlay={onPlay} currentSong={null} isPlaying={false} />, '/search');
    const field = await screen.findByPlaceholderText('Search songs, artists, albums, or genres...');
    const user = userEvent.setup({ delay: null });
    await user.type(field, 'abc');
    await user.clear(field);
    await new Promise((resolve) => setTimeout(resolve, 600));
    expect(searched).toEqual([]);
    await screen.findByText('Start typing to search');
    expect(screen.getByText('7 songs available')).toBeTruthy();
    await user.type(field, 'rock ');
    await waitFor(() => expect(searched).toEqual(['rock ']), { timeout: 3000 });
    await screen.findByText('Title s1');
  });

  it('a failed search says why instead of showing no results', async () => {
    server.use(http.get('*/api/search', () => HttpResponse.json({ error: 'down' }, { status: 500 })));
    renderAt('/search', <SearchPage onPlay={vi.fn()} currentSong={null} isPlaying={false} />, '/search');
    await userEvent.type(await screen.findByPlaceholderText('Search songs, artists, albums, or genres...'), 'zz');
    expect((await screen.findByRole('alert', undefined, { timeout: 3000 })).textContent).toBe('down');
    expect(screen.queryByText('No results for "zz"')).toBeNull();
  });
});

describe('PlaylistPage', () => {
  it('loads every page of a long playlist and plays the whole list', async () => {
    const all = Array.from({ length: 250 }, (_, i) => song(`s${i}`));
    const offsets: number[] = [];
    server.use(
      http.get('*/api/playlists/:id', ({ request }) => {
        const offset = Number(new URL(request.url).searchParams.get('offset') ?? 0);
        offsets.push(offset);
        return HttpResponse.json({ id: 'p1', name: 'Long', description: '', createdAt: 1, songCount: 250, songs: all.slice(offset, offset + 100) });
      }),
    );
    const onPlay = vi.fn();
    renderAt('/playlist/p1', <PlaylistPage onPlay={onPlay} currentSong={null} isPlaying={false} />, '/playlist/:id');
    await screen.findByText('250 songs');
    // The playlist with its first page, then the whole list page by page.
    await waitFor(() => expect(offsets).toEqual([0, 0, 100, 200]));
    await userEvent.click(screen.getByRole('button', { name: 'Play playlist' }));
    expect(onPlay).toHaveBeenCalledTimes(1);
    expect(onPlay.mock.calls[0][1]).toHaveLength(250);
    expect(screen.getByRole('button', { name: 'Delete playlist' })).toBeTruthy();
  });

  it('a For You playlist is read-only and offers a copy', async () => {
    server.use(
      http.get('*/api/playlists/:id', () =>
        HttpResponse.json({ id: 'p1', name: 'Mix', description: '', createdAt: 1, songCount: 1, defaultType: 'for_you:mix', songs: [song('s1')] }),
      ),
    );
    renderAt('/playlist/p1', <PlaylistPage onPlay={vi.fn()} currentSong={null} isPlaying={false} />, '/playlist/:id');
    await screen.findByText('Copy to Library');
    expect(screen.queryByRole('button', { name: 'Delete playlist' })).toBeNull();
    expect(screen.queryByRole('button', { name: 'Remove from playlist' })).toBeNull();
  });
});

describe('deleting a playlist', () => {
  afterEach(() => vi.unstubAllGlobals());

  const page = (defaultType?: string) =>
    http.get('*/api/playlists/:id', () =>
      HttpResponse.json({ id: 'p1', name: 'Liked Songs', description: '', createdAt: 1, songCount: 1, defaultType, songs: [song('s1')] }),
    );

  it('is not offered for the liked songs', async () => {
    server.use(page('liked'));
    renderAt('/playlist/p1', <PlaylistPage onPlay={vi.fn()} currentSong={null} isPlaying={false} />, '/playlist/:id');
    await screen.findByRole('button', { name: 'Play playlist' });
    expect(screen.queryByRole('button', { name: 'Delete playlist' })).toBeNull();
    expect(screen.getByRole('button', { name: 'Remove from playlist' })).toBeTruthy();
  });

  it('says the server\'s reason where it was asked for when the server refuses it', async () => {
    vi.stubGlobal('confirm', () => true);
    vi.spyOn(console, 'error').mockImplementation(() => {});
    server.use(
      page(undefined),
      http.delete('*/api/playlists/:id', () => HttpResponse.json({ error: 'cannot delete default playlist' }, { status: 400 })),
    );
    renderAt('/playlist/p1', <PlaylistPage onPlay={vi.fn()} currentSong={null} isPlaying={false} />, '/playlist/:id');
    await userEvent.click(await screen.findByRole('button', { name: 'Delete playlist' }));
    expect((await screen.findByRole('alert')).textContent).toBe('Could not delete the playlist: cannot delete default playlist');
  });
});

describe('AlbumPage', () => {
  it('shows Various Artists without a link, and "Album not found" for a failed request', async () => {
    server.use(
      http.get('*/api/albums/:id', ({ params }) =>
        params.id === 'al1'
          ? HttpResponse.json({ album: 'Split', artist: 'Various Artists', artists: ['A', 'B'], songs: [song('s1'), song('s2')] })
          : HttpResponse.json({ error: 'album not found' }, { status: 404 }),
      ),
    );
    const first = renderAt('/album/al1', <AlbumPage onPlay={vi.fn()} currentSong={song('s2')} isPlaying={false} />, '/album/:album');
    await screen.findByText('Split');
    expect(screen.getByText('Various Artists').closest('a')).toBeNull();
    expect(screen.getByText('- 2 songs', { exact: false })).toBeTruthy();
    const rows = screen.getAllByRole('row');
    expect(rows.find((row) => row.getAttribute('aria-current') === 'true')?.textContent).toContain('Title s2');
    first.unmount();
    renderAt('/album/gone', <AlbumPage onPlay={vi.fn()} currentSong={null} isPlaying={false} />, '/album/:album');
    await screen.findByText('Album not found');
  });
});
