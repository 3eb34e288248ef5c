import { render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { http, HttpResponse } from 'msw';
import { describe, expect, it, vi } from 'vitest';
import { CreatePlaylistDialog } from '../../src/app/CreatePlaylistDialog';
import { EditSongDialog } from '../../src/components/EditSongDialog';
import { PlaylistProvider, usePlaylistContext } from '../../src/contexts/PlaylistProvider';
import type { SongItem } from '../../src/lib/types';
import { alice, testQueryClient, withAuth } from './helpers';
import { server } from './server';

function PlaylistNames() {
  const { playlists } = usePlaylistContext();
  return <ul aria-label="names">{playlists.map((p) => <li key={p.id}>{p.name}</li>)}</ul>;
}

function renderCreateDialog(songIds: string[] | undefined, resolve: (id: string | null) => void, onDone = vi.fn()) {
  const Wrapper = withAuth(testQueryClient());
  render(
    <Wrapper>
      <PlaylistProvider requestPlaylist={() => Promise.resolve(null)}>
        <PlaylistNames />
        <CreatePlaylistDialog request={{ options: songIds ? { songIds } : undefined, resolve }} onDone={onDone} />
      </PlaylistProvider>
    </Wrapper>,
  );
  return onDone;
}

describe('CreatePlaylistDialog', () => {
  it('creates with the trimmed name, adds the songs an older server ignored, and resolves the id', async () => {
    const bodies: unknown[] = [];
    const stored: object[] = [];
    const created = { id: 'p9', name: 'Night drive', description: '', createdAt: 1, songCount: 0 };
    server.use(
      http.get('*/api/auth/me', () => HttpResponse.json({ user: alice })),
      http.get('*/api/playlists', () => HttpResponse.json({ playlists: stored })),
      http.get('*/api/library/collections', () => HttpResponse.json({ playlists: [], albums: [] })),
      http.post('*/api/playlists', async ({ request }) => {
        bodies.push(await request.json());
        stored.push(created);
        return HttpResponse.json(created);
      }),
      http.post('*/api/playlists/:id/songs/batch', async ({ request, params }) => {
        bodies.push({ batch: params.id, ...((await request.json()) as object) });
        return HttpResponse.json({ added: 2 });
      }),
    );
    const user = userEvent.setup({ delay: null });
    const resolve = vi.fn();
    const onDone = renderCreateDialog(['s1', 's2'], resolve);
    const create = screen.getByRole('button', { name: 'Create' });
    expect((create as HTMLButtonElement).disabled).toBe(true);
    await user.type(screen.getByPlaceholderText('Playlist name'), '  Night drive {Enter}');
    await waitFor(() => expect(resolve).toHaveBeenCalledWith('p9'));
    expect(bodies).toEqual([
      { name: 'Night drive', description: '', songIds: ['s1', 's2'] },
      { batch: 'p9', songIds: ['s1', 's2'] },
    ]);
    expect(onDone).toHaveBeenCalled();
    expect(screen.getByRole('list', { name: 'names' }).textContent).toContain('Night drive');
  });

  it('stays open when the server refuses, and Cancel resolves null', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    server.use(
      http.get('*/api/auth/me', () => HttpResponse.json({ user: alice })),
      http.get('*/api/playlists', () => HttpResponse.json({ playlists: [] })),
      http.post('*/api/playlists', () => HttpResponse.json({ error: 'name taken' }, { status: 409 })),
    );
    const user = userEvent.setup({ delay: null });
    const resolve = vi.fn();
    const onDone = renderCreateDialog(undefined, resolve);
    await user.type(screen.getByPlaceholderText('Playlist name'), 'Mix');
    await user.click(screen.getByRole('button', { name: 'Create' }));
    await waitFor(() => expect(console.error).toHaveBeenCalled());
    expect(onDone).not.toHaveBeenCalled();
    expect(screen.getByRole('dialog', { name: 'Create playlist' })).toBeTruthy();
    await user.click(screen.getByRole('button', { name: 'Cancel' }));
    expect(resolve).toHaveBeenCalledWith(null);
  });
});

const song: SongItem = {
  id: 's1',
  title: 'Old title',
  artist: 'Old Artist',
  album: 'Old Album',
  albumId: 'al1',
  artistId: 'ar1',
  duration: 60,
};

describe('EditSongDialog', () => {
  it('sends the chosen ids, or the typed names once a field was changed', async () => {
    server.use(
      http.get('*/api/admin/library/search', ({ request }) => {
        const q = new URL(request.url).searchParams.get('q');
        return HttpResponse.json({
          artists: q === 'Ne' ? [{ id: 'ar2', name: 'New Artist' }] : [],
          albums: [],
        });
      }),
    );
    const user = userEvent.setup({ delay: null });
    const onSave = vi.fn();
    render(<EditSongDialog song={song} onClose={() => {}} onSave={onSave} />);
    await user.click(screen.getByRole('button', { name: 'Save' }));
    expect(onSave).toHaveBeenLastCalledWith({ title: 'Old title', albumId: 'al1', artistId: 'ar1' });

    const [, artistField, albumField] = screen.getAllByRole('textbox');
    await user.clear(artistField);
    await user.type(artistField, 'Ne');
    await user.click(await screen.findByRole('button', { name: 'New Artist' }));
    await user.clear(albumField);
    await user.type(albumField, ' Fresh Album ');
    await user.click(screen.getByRole('button', { name: 'Save' }));
    expect(onSave).toHaveBeenLastCalledWith({ title: 'Old title', albumName: 'Fresh Album', artistId: 'ar2' });
  });
});
