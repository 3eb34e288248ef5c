import { fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { http, HttpResponse } from 'msw';
import type { ReactNode } from 'react';
import { Route, Routes } from 'react-router-dom';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { UndoToastProvider } from '../../src/contexts/UndoToastProvider';
import { UserPreferencesProvider } from '../../src/contexts/UserPreferencesProvider';
import type { MobileOperations } from '../../src/features/mobile/mobileOperations';
import { headerLook, headerProgress } from '../../src/features/mobile/screens/collapsingHeader';
import MobileAlbum from '../../src/features/mobile/screens/MobileAlbum';
import MobileHome from '../../src/features/mobile/screens/MobileHome';
import MobileLibrary from '../../src/features/mobile/screens/MobileLibrary';
import MobilePlaylist from '../../src/features/mobile/screens/MobilePlaylist';
import MobileSearch from '../../src/features/mobile/screens/MobileSearch';
import MobileSettings from '../../src/features/mobile/screens/MobileSettings';
import { phoneGridSongs, pickPhoneHero } from '../../src/features/mobile/screens/phoneHomeRules';
import { SongSheet } from '../../src/features/mobile/SongSheet';
import type { HomeReply } from '../../src/features/home/homeRules';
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

const homeReply = (lastPlayed: SongItem[], recommendations: SongItem[], quickPicks: SongItem[] = []): HomeReply => ({
  sections: [
    { id: 'last_played', title: 'Last played', items: lastPlayed },
    { id: 'recommendations', title: 'Recommendations', items: recommendations },
    { id: 'quick_picks', title: 'Quick picks', items: quickPicks },
  ],
  forYouPlaylists: [],
});

function fakeOps(current: SongItem | null = null): MobileOperations {
  return {
    initPlayback: vi.fn(),
    playSong: vi.fn(),
    playFromSearch: vi.fn(),
    addToQueue: vi.fn(),
    playNext: vi.fn(),
    currentSong: current,
    isPlaying: current !== null,
  };
}

function renderScreen(path: string, route: string, element: ReactNode) {
  const Auth = withAuth(testQueryClient(), path);
  return render(
    <Auth>
      <UserPreferencesProvider>
        <UndoToastProvider>
          <div data-testid="scroller" style={{ overflowY: 'auto', height: '500px' }}>
            <Routes>
              <Route path={route} element={element} />
              <Route path="*" element={<div>elsewhere</div>} />
            </Routes>
          </div>
        </UndoToastProvider>
      </UserPreferencesProvider>
    </Auth>,
  );
}

let me = alice;
let preferences: Record<string, unknown> = {};
beforeEach(() => {
  me = alice;
  preferences = { normalizationEnabled: true, normalizeVolume: false, spotifyEnabled: false, recEnabled: false, listeningMode: 'default', recResetAt: 0 };
  server.use(
    http.get('*/api/auth/me', () => HttpResponse.json({ user: me })),
    http.get('*/api/user/preferences', () => HttpResponse.json(preferences)),
    http.get('*/api/playlists', () => HttpResponse.json({ playlists: [] })),
    http.get('*/api/albums', () => HttpResponse.json({ albums: [] })),
    http.get('*/api/recommend/hints', () => HttpResponse.json({ songHints: [], artistHints: [] })),
    http.get('*/api/search/history', () => HttpResponse.json({ queries: [], songs: [] })),
    http.get('*/api/info', () => HttpResponse.json({ version: 'dev' })),
    http.get('*/api/user/listening-modes', () => HttpResponse.json({ modes: [] })),
    http.post('*/api/auth/logout', () => HttpResponse.json({ success: true })),
  );
});

describe('phone home choices', () => {
  const a = song('a');
  const b = song('b', { coverUrl: '/b' });
  const c = song('c', { coverUrl: '/c' });
  const off = song('x', { playable: false });
  it.each([
    { name: 'skips the current song in last played', reply: homeReply([a, b], [c]), current: 'a', hero: 'b', label: 'Continue' },
    { name: 'falls to the recommendations', reply: homeReply([a, off], [c]), current: 'a', hero: 'c', label: 'Featured' },
    { name: 'shows nothing when only the current song is left', reply: homeReply([a], [a]), current: 'a', hero: null, label: null },
    { name: 'takes the first playable song', reply: homeReply([off, b], []), current: undefined, hero: 'b', label: 'Continue' },
  ])('hero $name', ({ reply, current, hero, label }) => {
    const pick = pickPhoneHero(reply, current);
    expect(pick?.song.id ?? null).toBe(hero);
    expect(pick?.label ?? null).toBe(label);
  });

  it.each([
    { name: 'keeps each song once, covers first, at most six', last: [a, b, off], recs: [b, song('d'), c, song('e'), song('f'), song('g'), song('h')], current: undefined, ids: ['b', 'c', 'a', 'd', 'e', 'f'] },
    { name: 'leaves out the current song', last: [a, b], recs: [c], current: 'b', ids: ['c', 'a'] },
  ])('classic grid $name', ({ last, recs, current, ids }) => {
    expect(phoneGridSongs(homeReply(last, recs), current).map((s) => s.id)).toEqual(ids);
  });
});

describe('collapsing header', () => {
  it.each([
    { offset: 0, p: 0, scale: 1, opacity: 1, solid: false },
    { offset: 100, p: 0.5, scale: 0.75, opacity: 0.5, solid: false },
    { offset: 150, p: 0.75, scale: 0.625, opacity: 0.25, solid: true },
    { offset: 900, p: 1, scale: 0.5, opacity: 0, solid: true },
  ])('at $offset px', ({ offset, p, scale, opacity, solid }) => {
    const progress = headerProgress(offset);
    expect(progress).toBeCloseTo(p);
    expect(headerLook(progress)).toEqual({ coverScale: scale, coverOpacity: opacity, solidBar: solid });
  });

  it('the album bar stays clear at 100 px and turns solid with the name at 150 px', async () => {
    server.use(http.get('*/api/albums/al1', () => HttpResponse.json({ album: 'Blue', artist: 'Band', songs: [song('s1'), song('s2', { playable: false })] })));
    renderScreen('/album/al1', '/album/:album', <MobileAlbum ops={fakeOps()} />);
    await screen.findByRole('heading', { name: 'Blue' });
    const bar = screen.getByTestId('screen-bar');
    const scroller = screen.getByTestId('scroller');
    for (const [offset, solid] of [[100, 'false'], [150, 'true']] as const) {
      scroller.scrollTop = offset;
      fireEvent.scroll(scroller);
      await waitFor(() => expect(bar.dataset.solid).toBe(solid));
    }
    expect(within(bar).getByText('Blue')).toBeTruthy();
    expect(within(bar).getByText('2 songs')).toBeTruthy();
  });
});

describe('MobileHome', () => {
  it('plays a grid song alone, hides the hero of the current song and shows the first 24 albums', async () => {
    const albums = Array.from({ length: 30 }, (_, i) => ({ id: `al${i}`, album: `Album ${i}`, artist: 'A', sampleId: 's', songCount: 1 }));
    server.use(
      http.get('*/api/home', () => HttpResponse.json(homeReply([song('a')], [song('b')], [song('q')]))),
      http.get('*/api/albums', () => HttpResponse.json({ albums })),
    );
    const ops = fakeOps(song('a'));
    renderScreen('/', '/', <MobileHome ops={ops} />);
    await screen.findByText('Your music, queued up.');
    expect(within(screen.getByRole('region', { name: 'Albums' })).getAllByRole('button', { name: /Album \d+/ })).toHaveLength(24);
    const quick = screen.getByRole('region', { name: 'Quick picks' });
    await userEvent.click(screen.getAllByRole('button', { name: /Title b/ })[0]);
    expect(ops.initPlayback).toHaveBeenCalled();
    expect(ops.playSong).toHaveBeenCalledWith(expect.objectContaining({ id: 'b' }), [expect.objectContaining({ id: 'b' })]);
    expect(within(quick).getByText('Title q')).toBeTruthy();
  });

  it('has no hero when only the current song is a candidate', async () => {
    server.use(http.get('*/api/home', () => HttpResponse.json(homeReply([song('a')], []))));
    renderScreen('/?home=hero', '/', <MobileHome ops={fakeOps(song('a'))} />);
    await screen.findByText('Your music, queued up.');
    expect(screen.queryByText('Continue')).toBeNull();
    expect(screen.queryByText('Featured')).toBeNull();
  });

  it('shows the empty state when the library has nothing', async () => {
    server.use(http.get('*/api/home', () => HttpResponse.json({ sections: [], forYouPlaylists: [] })));
    renderScreen('/', '/', <MobileHome ops={fakeOps()} />);
    await screen.findByText('No music yet');
    expect(screen.getByText('Ask an admin to add music to the library')).toBeTruthy();
  });

  it('says why when the home read fails, instead of an empty library', async () => {
    server.use(http.get('*/api/home', () => HttpResponse.json({ error: 'unauthorized' }, { status: 401 })));
    renderScreen('/', '/', <MobileHome ops={fakeOps()} />);
    expect((await screen.findByRole('alert')).textContent).toBe('Your sign-in has ended: sign in again to see this.');
    expect(screen.queryByText('No music yet')).toBeNull();
  });
});

describe('MobileSearch', () => {
  it('sends one search for a word typed quickly, 300 ms after its last letter', async () => {
    const searched: string[] = [];
    server.use(
      http.get('*/api/search', ({ request }) => {
        searched.push(new URL(request.url).searchParams.get('q') ?? '');
        return HttpResponse.json({ songs: [], albums: [] });
      }),
    );
    renderScreen('/search', '/search', <MobileSearch ops={fakeOps()} />);
    await screen.findByText('Start typing to search');
    await userEvent.setup({ delay: null }).type(screen.getByPlaceholderText('What do you want to listen to?'), 'abc');
    await screen.findByText('No results for "abc"', undefined, { timeout: 3000 });
    expect(searched).toEqual(['abc']);
  });

  it('plays a result from search and logs failed recording calls without changing the screen', async () => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    const marked = song('s1', { title: '<b>bold</b>' });
    server.use(
      http.get('*/api/search', () => HttpResponse.json({ songs: [marked], albums: [] })),
      http.post('*/api/search/history', () => HttpResponse.json({ error: 'nope' }, { status: 500 })),
      http.post('*/api/search/history/song', () => HttpResponse.json({ error: 'nope' }, { status: 500 })),
    );
    const ops = fakeOps();
    const { container } = renderScreen('/search', '/search', <MobileSearch ops={ops} />);
    await userEvent.type(await screen.findByPlaceholderText('What do you want to listen to?'), 'bold');
    await userEvent.click(await screen.findByText('<b>bold</b>', undefined, { timeout: 3000 }));
    expect(container.querySelector('b')).toBeNull();
    expect(ops.initPlayback).toHaveBeenCalled();
    expect(ops.playFromSearch).toHaveBeenCalledWith(marked, [marked]);
    await waitFor(() => expect(errors.mock.calls.map((call) => call[0])).toEqual(expect.arrayContaining(['Failed to record search query:', 'Failed to record search song:'])));
    expect(screen.getByText('<b>bold</b>')).toBeTruthy();
  });
});

describe('SongSheet', () => {
  const playlists = [
    { id: 'p1', name: 'Mine', description: '', createdAt: 1, songCount: 1 },
    { id: 'p2', name: 'Other', description: '', createdAt: 1, songCount: 0 },
  ];

  it('checks the playlists that hold the song, adds to another and offers an undo of a hint', async () => {
    const added: string[] = [];
    const hints: string[] = [];
    server.use(
      http.get('*/api/playlists', () => HttpResponse.json({ playlists })),
      http.post('*/api/playlists/:id/songs', ({ params }) => {
        added.push(String(params.id));
        return HttpResponse.json({ success: true });
      }),
      http.put('*/api/recommend/hints/song/:id', async ({ request }) => {
        hints.push(((await request.json()) as { action: string }).action);
        return HttpResponse.json({ success: true });
      }),
    );
    const onClose = vi.fn();
    const onAdd = vi.fn();
    renderScreen('/', '/', <SongSheet song={song('s1', { playlistIds: ['p1'] })} onClose={onClose} onAddToQueue={onAdd} currentPlaylistIds={[]} />);
    const mine = await screen.findByRole('checkbox', { name: /Mine/ });
    expect(mine.getAttribute('aria-checked')).toBe('true');
    expect((mine as HTMLButtonElement).disabled).toBe(true);
    await userEvent.click(screen.getByRole('checkbox', { name: /Other/ }));
    await waitFor(() => expect(added).toEqual(['p2']));
    expect(onClose).not.toHaveBeenCalled();
    await waitFor(() => expect(screen.getByRole('checkbox', { name: /Other/ }).getAttribute('aria-checked')).toBe('true'));

    await userEvent.click(screen.getByRole('button', { name: 'Play less like this' }));
    await screen.findByText('Updated recommendation hint');
    expect(onClose).toHaveBeenCalled();
    await userEvent.click(screen.getByRole('button', { name: 'Undo' }));
    await waitFor(() => expect(hints).toEqual(['less', 'clear']));
  });

  it('creates a playlist with the song; a failed create is logged and keeps the sub-sheet', async () => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    let fail = true;
    const added: string[] = [];
    server.use(
      http.post('*/api/playlists', () =>
        fail ? HttpResponse.json({ error: 'no room' }, { status: 500 }) : HttpResponse.json({ id: 'new', name: 'Road', description: '', createdAt: 1, songCount: 0 }),
      ),
      http.post('*/api/playlists/:id/songs', ({ params }) => {
        added.push(String(params.id));
        return HttpResponse.json({ success: true });
      }),
    );
    renderScreen('/', '/', <SongSheet song={song('s1')} onClose={vi.fn()} currentPlaylistIds={[]} />);
    await userEvent.click(await screen.findByRole('button', { name: /Create new playlist/ }));
    const create = screen.getByRole('button', { name: 'Create' }) as HTMLButtonElement;
    expect(create.disabled).toBe(true);
    await userEvent.type(screen.getByPlaceholderText('Playlist name'), 'Road{Enter}');
    await waitFor(() => expect(errors).toHaveBeenCalledWith('Failed to create playlist:', expect.any(Error)));
    expect((screen.getByPlaceholderText('Playlist name') as HTMLInputElement).value).toBe('Road');
    fail = false;
    await userEvent.click(create);
    await waitFor(() => expect(screen.queryByPlaceholderText('Playlist name')).toBeNull());
    expect(added).toEqual(['new']);
  });
});

describe('MobileLibrary', () => {
  it('lists collections and keeps the create sheet open after a failed create', async () => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    server.use(
      http.get('*/api/library/collections', () =>
        HttpResponse.json({
          playlists: [{ id: 'p1', name: 'Mine', description: '', createdAt: 1, songCount: 3 }],
          albums: [{ id: 'al1', album: 'Blue', artist: 'Band', sampleId: 's', songCount: 9 }],
        }),
      ),
      http.post('*/api/playlists', () => HttpResponse.json({ error: 'no room' }, { status: 500 })),
    );
    renderScreen('/library', '/library', <MobileLibrary ops={fakeOps()} />);
    await screen.findByText('Playlist - 3 songs');
    expect(screen.getByText('Band - 9 songs')).toBeTruthy();
    expect(screen.getByTitle('Drag to reorder playlists')).toBeTruthy();
    await userEvent.click(screen.getByRole('button', { name: 'Create playlist' }));
    await userEvent.type(screen.getByPlaceholderText('Playlist name'), 'New');
    await userEvent.click(screen.getByRole('button', { name: 'Create' }));
    await waitFor(() => expect(errors).toHaveBeenCalledWith('Failed to create playlist:', expect.any(Error)));
    expect(screen.getByRole('dialog', { name: 'Create playlist' })).toBeTruthy();
  });
});

describe('library reordering', () => {
  it('a playlist dropped on another sends the computed position; pinned ones take no drops', async () => {
    const card = (id: string, extra = {}) => ({ id, name: `List ${id}`, description: '', createdAt: 1, songCount: 1, ...extra });
    const moves: { id: string; position: number }[] = [];
    server.use(
      http.get('*/api/library/collections', () => HttpResponse.json({ playlists: [card('pin', { pinnedAt: 5 }), card('a'), card('b'), card('c')], albums: [] })),
      http.put('*/api/playlists/:id/reorder', async ({ params, request }) => {
        moves.push({ id: String(params.id), position: ((await request.json()) as { newPosition: number }).newPosition });
        return HttpResponse.json({ success: true });
      }),
    );
    renderScreen('/library', '/library', <MobileLibrary ops={fakeOps()} />);
    await screen.findByText('List a');
    const row = (id: string) => document.querySelector(`[data-playlist-id="${id}"]`) as HTMLElement;
    const dataTransfer = { setData: () => {}, effectAllowed: '' };
    expect(row('pin').title).toBe('Pinned playlists stay on top');
    fireEvent.dragStart(row('a'), { dataTransfer });
    fireEvent.dragOver(row('pin'), { dataTransfer });
    fireEvent.drop(row('pin'), { dataTransfer });
    fireEvent.dragStart(row('a'), { dataTransfer });
    fireEvent.dragOver(row('c'), { dataTransfer });
    fireEvent.drop(row('c'), { dataTransfer });
    await waitFor(() => expect(moves).toEqual([{ id: 'a', position: 2 }]));
  });
});

describe('MobilePlaylist', () => {
  it('fetches every page of 100 and plays the whole playable list, then marks it played', async () => {
    const all = Array.from({ length: 250 }, (_, i) => song(`s${i}`));
    const offsets: number[] = [];
    let played = 0;
    server.use(
      http.get('*/api/playlists/:id', ({ request }) => {
        const offset = Number(new URL(request.url).searchParams.get('offset') ?? 0);
        offsets.push(offset);
        return HttpResponse.json({ id: 'p1', name: 'Long', description: '', createdAt: 1, songCount: 250, songs: all.slice(offset, offset + 100) });
      }),
      http.post('*/api/playlists/:id/played', () => {
        played += 1;
        return HttpResponse.json({ success: true });
      }),
    );
    const ops = fakeOps();
    renderScreen('/playlist/p1', '/playlist/:id', <MobilePlaylist ops={ops} />);
    await screen.findByText('Title s249', undefined, { timeout: 3000 });
    expect([...offsets].sort((x, y) => x - y)).toEqual([0, 0, 100, 200]);
    // Label queries: role queries compute every accessible name of 250 rows.
    await userEvent.click(screen.getAllByLabelText('Play')[0]);
    expect(ops.initPlayback).toHaveBeenCalled();
    expect(vi.mocked(ops.playSong).mock.calls[0][1]).toHaveLength(250);
    await waitFor(() => expect(played).toBe(1));
    expect(screen.getByLabelText('Delete playlist')).toBeTruthy();
    expect(screen.getAllByLabelText('Remove from playlist')).toHaveLength(250);
  });

  it('a generated playlist of unplayable songs offers a copy, no removal and no play', async () => {
    server.use(
      http.get('*/api/playlists/:id', () =>
        HttpResponse.json({ id: 'p2', name: 'For you', description: '', createdAt: 1, songCount: 1, defaultType: 'for_you:mix', songs: [song('s1', { playable: false })] }),
      ),
    );
    renderScreen('/playlist/p2', '/playlist/:id', <MobilePlaylist ops={fakeOps()} />);
    await screen.findByRole('button', { name: 'Copy playlist to library' });
    expect(screen.queryByRole('button', { name: 'Remove from playlist' })).toBeNull();
    expect((screen.getByRole('button', { name: 'Play' }) as HTMLButtonElement).disabled).toBe(true);
    expect((screen.getByRole('button', { name: 'Shuffle play' }) as HTMLButtonElement).disabled).toBe(true);
    expect((screen.getByRole('button', { name: /Title s1/ }) as HTMLButtonElement).disabled).toBe(true);
  });
});

describe('MobileSettings', () => {
  it('shows recommendations only when the server has Spotify, and the two versions', async () => {
    me = { ...alice, isAdmin: true };
    renderScreen('/settings', '/settings', <MobileSettings ops={fakeOps()} />);
    await screen.findByText('Server: dev');
    expect(screen.getByText('Client: 0.4.1')).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Admin Dashboard' })).toBeTruthy();
    expect(screen.queryByText('Smart recommendations')).toBeNull();
    await userEvent.click(screen.getByRole('button', { name: 'Sign out' }));
    await screen.findByText('elsewhere');
  });

  it('lists the listening modes while recommendations are on', async () => {
    preferences = { ...preferences, spotifyEnabled: true, recEnabled: true, listeningMode: 'custom', recFamiliarity: 0.25 };
    server.use(
      http.get('*/api/user/listening-modes', () =>
        HttpResponse.json({ modes: [{ id: 'default', name: 'Default', description: 'Balanced' }, { id: 'custom', name: 'Custom', description: 'Your own mix' }] }),
      ),
    );
    renderScreen('/settings', '/settings', <MobileSettings ops={fakeOps()} />);
    await screen.findByText('Your own mix');
    expect(screen.getByRole('button', { name: 'Custom' }).getAttribute('aria-pressed')).toBe('true');
    expect(screen.getByText('25%')).toBeTruthy();
  });
});
