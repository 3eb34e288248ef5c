import { act, renderHook, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { http, HttpResponse } from 'msw';
import { isValidElement, type ReactNode } from 'react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { resolveItems, type MenuEntry } from '../../src/components/contextMenu';
import { FlaggedProvider } from '../../src/contexts/FlaggedProvider';
import { PlaylistProvider } from '../../src/contexts/PlaylistProvider';
import { SongActionsProvider, type SongActions } from '../../src/contexts/SongActionsProvider';
import { UndoToastProvider } from '../../src/contexts/UndoToastProvider';
import { useAlbumMenu } from '../../src/features/menus/useAlbumMenu';
import { useSongMenu } from '../../src/features/menus/useSongMenu';
import type { SongItem, User } from '../../src/lib/types';
import { alice, testQueryClient, withAuth } from './helpers';
import { server } from './server';

const playlists = ['p1', 'p2', 'p3', 'p4', 'p5'].map((id) => ({ id, name: `List ${id}`, description: '', createdAt: 1, songCount: 0 }));
const song = (extra: Partial<SongItem> = {}): SongItem => ({
  id: 's1',
  title: 'Song',
  artist: 'Band',
  album: 'Album',
  albumId: 'al1',
  duration: 100,
  ...extra,
});

function textOf(node: ReactNode): string {
  if (typeof node === 'string' || typeof node === 'number') return String(node);
  if (Array.isArray(node)) return node.map(textOf).join('');
  if (isValidElement(node)) {
    const props = node.props as { text?: ReactNode; children?: ReactNode };
    return textOf(props.text ?? props.children);
  }
  return '';
}

async function entries(items: MenuEntry[] | Promise<MenuEntry[]>): Promise<MenuEntry[]> {
  return await items;
}

const label = (entry: MenuEntry) =>
  entry.type === 'item' || entry.type === 'submenu' ? textOf(entry.row) : entry.type === 'separator' ? '---' : '';

async function labels(items: MenuEntry[] | Promise<MenuEntry[]>) {
  return (await entries(items)).map(label);
}

async function find(items: MenuEntry[] | Promise<MenuEntry[]>, ...path: string[]): Promise<MenuEntry> {
  let list = await entries(items);
  for (;;) {
    const [head, ...rest] = path;
    const found = list.find((entry) => label(entry) === head);
    if (!found) throw new Error(`no entry "${head}" in ${list.map(label).join(', ')}`);
    if (rest.length === 0) return found;
    if (found.type !== 'submenu') throw new Error(`"${head}" has no submenu`);
    list = await entries(resolveItems(found.items));
    path = rest;
  }
}

async function select(items: MenuEntry[] | Promise<MenuEntry[]>, ...path: string[]) {
  const entry = await find(items, ...path);
  if (entry.type !== 'item') throw new Error(`"${path.join(' > ')}" is no item`);
  act(() => entry.onSelect({ preventDefault: () => {} }));
}

let actions: SongActions;

function wrapper(user: User = alice) {
  server.use(http.get('*/api/auth/me', () => HttpResponse.json({ user })));
  const Auth = withAuth(testQueryClient());
  return function Wrapper({ children }: { children: ReactNode }) {
    return (
      <Auth>
        <FlaggedProvider>
          <UndoToastProvider>
            <PlaylistProvider requestPlaylist={() => Promise.resolve(null)}>
              <SongActionsProvider value={actions}>{children}</SongActionsProvider>
            </PlaylistProvider>
          </UndoToastProvider>
        </FlaggedProvider>
      </Auth>
    );
  };
}

async function mountSongMenu(user: User = alice) {
  const hook = renderHook(() => useSongMenu(), { wrapper: wrapper(user) });
  await waitFor(() => expect(hook.result.current(song()).items).toBeDefined());
  // The playlists and the user arrive first.
  await waitFor(async () => expect(await labels(await find(hook.result.current(song()).items, 'Add to playlist').then((entry) => (entry.type === 'submenu' ? resolveItems(entry.items) : [])))).toContain('List p5'));
  return hook;
}

let hints: Record<string, string>;
let hintPuts: string[];

beforeEach(() => {
  actions = { addToQueue: vi.fn(), addSongsToQueue: vi.fn(), playNext: vi.fn(), editSong: vi.fn() };
  hints = {};
  hintPuts = [];
  server.use(
    http.get('*/api/playlists', () => HttpResponse.json({ playlists })),
    http.get('*/api/songs/:id/playlists', () => HttpResponse.json({ playlistIds: ['p2', 'p4'] })),
    http.get('*/api/recommend/hints', () =>
      HttpResponse.json({ songHints: Object.entries(hints).map(([songId, action]) => ({ songId, action, weight: 1 })) }),
    ),
    http.put('*/api/recommend/hints/song/:id', async ({ request, params }) => {
      const { action } = (await request.json()) as { action: string };
      hintPuts.push(action);
      if (action === 'clear') delete hints[params.id as string];
      else hints[params.id as string] = action;
      return HttpResponse.json({ success: true });
    }),
  );
});

describe('useSongMenu', () => {
  it('lists its entries in order and only the playlists without the song', async () => {
    const { result } = await mountSongMenu();
    expect(await labels(result.current(song()).items)).toEqual([
      'Add to playlist',
      'Save to your Liked Songs',
      'Add to queue',
      'Play more like this',
      'Play less like this',
      '---',
      'Go to artist',
      'Go to album',
      '---',
      'Flag issue',
    ]);
    const submenu = await find(result.current(song()).items, 'Add to playlist');
    expect(submenu.type === 'submenu' && submenu.search?.placeholder).toBe('Find a playlist');
    const inner = await find(result.current(song()).items, 'Add to playlist', 'Create playlist');
    expect(inner.type === 'item' && inner.key).toBe(true);
    expect(await labels(submenu.type === 'submenu' ? resolveItems(submenu.items) : [])).toEqual([
      'Create playlist',
      '---',
      'List p1',
      'List p3',
      'List p5',
    ]);
    expect(await labels(renderHook(() => useSongMenu({ albumCtx: 'al1' }), { wrapper: wrapper() }).result.current(song()).items)).not.toContain('Go to album');
  });

  it.each([
    ['one artist', [{ id: 'ar1', name: 'One', isPrimary: true }], 'item', []],
    ['two artists', [{ id: 'ar1', name: 'One', isPrimary: true }, { id: 'ar2', name: 'Two', isPrimary: false }], 'submenu', ['One', 'Two']],
    ['no artist list', undefined, 'item', []],
  ])('with %s "Go to artist" is a single item or a submenu', async (_name, artists, type, names) => {
    const { result } = await mountSongMenu();
    const entry = await find(result.current(song({ artists })).items, 'Go to artist');
    expect(entry.type).toBe(type);
    if (entry.type === 'submenu') expect(await labels(resolveItems(entry.items))).toEqual(names);
  });

  it('sets "more", clears it on the second choice, and Undo sets it again', async () => {
    const { result } = await mountSongMenu();
    await select(result.current(song()).items, 'Play more like this');
    await waitFor(() => expect(hintPuts).toEqual(['more']));
    await waitFor(async () => expect(await labels(result.current(song()).items)).toContain('Clear "Play more" hint'));
    await select(result.current(song()).items, 'Clear "Play more" hint');
    await waitFor(() => expect(hintPuts).toEqual(['more', 'clear']));
    await screen.findByText('Updated recommendation hint');
    await userEvent.click(screen.getByRole('button', { name: 'Undo' }));
    await waitFor(() => expect(hintPuts).toEqual(['more', 'clear', 'more']));
  });

  it('after "Flag issue" and "Metadata" an administrator gets "Remove flag", a listener a disabled "Flagged"', async () => {
    const flags: unknown[] = [];
    const resolved: string[] = [];
    server.use(
      http.post('*/api/songs/:id/flag', async ({ request }) => {
        flags.push(await request.json());
        return HttpResponse.json({ flagId: 'f/1' });
      }),
      http.post('*/api/admin/flags/songs/:id/resolve', async ({ params, request }) => {
        resolved.push(`${params.id} ${JSON.stringify(await request.json())}`);
        return HttpResponse.json({ success: true });
      }),
    );
    const admin = { ...alice, isAdmin: true };
    const { result } = await mountSongMenu(admin);
    await select(result.current(song()).items, 'Flag issue', 'Metadata');
    expect(flags).toEqual([]);
    await waitFor(() => expect(flags).toEqual([{ flagType: 'metadata_issue', reason: '' }]));
    await waitFor(async () => expect(await labels(result.current(song()).items)).toContain('Remove flag'));
    expect((await labels(result.current(song()).items)).at(-1)).toBe('Edit metadata');
    await select(result.current(song()).items, 'Remove flag');
    await waitFor(() => expect(resolved).toHaveLength(1));
    expect(resolved[0]).toContain('f/1');
    expect(resolved[0]).toContain('dismissed');
    await waitFor(async () => expect(await labels(result.current(song()).items)).toContain('Flag issue'));

    const listener = await mountSongMenu(alice);
    await select(listener.result.current(song()).items, 'Flag issue', 'Playback');
    await waitFor(async () => expect(await labels(listener.result.current(song()).items)).toContain('Flagged'));
    const flagged = await find(listener.result.current(song()).items, 'Flagged');
    expect(flagged.type === 'item' && flagged.disabled).toBe(true);
  });

  it('shows the error of a refused save in the toast', async () => {
    server.use(http.post('*/api/playlists/liked/songs', () => HttpResponse.json({ error: 'liked songs are full' }, { status: 500 })));
    const { result } = await mountSongMenu();
    await select(result.current(song()).items, 'Save to your Liked Songs');
    await screen.findByText('liked songs are full');
  });

  it('does not open without the membership', async () => {
    server.use(http.get('*/api/songs/:id/playlists', () => HttpResponse.json({ error: 'no' }, { status: 500 })));
    const { result } = renderHook(() => useSongMenu(), { wrapper: wrapper() });
    await expect(entries(result.current(song()).items)).rejects.toThrow('no');
  });
});

describe('useAlbumMenu', () => {
  const album = { id: 'al1', album: 'Album', artist: 'Band', sampleId: 's1', songCount: 3 };
  const albumSongs = ['x', 'y', 'z'].map((id) => song({ id, playable: id !== 'y' }));

  beforeEach(() => {
    server.use(
      http.get('*/api/albums/:id/library', () => HttpResponse.json({ inLibrary: true })),
      http.get('*/api/albums/:id', () => HttpResponse.json({ songs: albumSongs })),
    );
  });

  it('offers removal first and queues the album in its order, unplayable songs too', async () => {
    const { result } = renderHook(() => useAlbumMenu(), { wrapper: wrapper() });
    expect(await labels(result.current(album).items)).toEqual(['Remove from library', 'Add album to queue', 'Add album to playlist']);
    await select(result.current(album).items, 'Add album to queue');
    await waitFor(() => expect(actions.addSongsToQueue).toHaveBeenCalledTimes(1));
    expect((actions.addSongsToQueue as ReturnType<typeof vi.fn>).mock.calls[0][0].map((s: SongItem) => s.id)).toEqual(['x', 'y', 'z']);
  });

  it('adds all its songs to a playlist in one batch', async () => {
    const batches: unknown[] = [];
    server.use(
      http.post('*/api/playlists/:id/songs/batch', async ({ params, request }) => {
        batches.push([params.id, await request.json()]);
        return HttpResponse.json({ added: 3 });
      }),
    );
    const { result } = renderHook(() => useAlbumMenu(), { wrapper: wrapper() });
    await waitFor(async () => {
      const entry = await find(result.current(album).items, 'Add album to playlist');
      expect(await labels(entry.type === 'submenu' ? resolveItems(entry.items) : [])).toContain('List p3');
    });
    await select(result.current(album).items, 'Add album to playlist', 'List p3');
    await waitFor(() => expect(batches).toEqual([['p3', { songIds: ['x', 'y', 'z'] }]]));
  });
});
