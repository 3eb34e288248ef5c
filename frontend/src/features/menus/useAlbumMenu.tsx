import { useQueryClient } from '@tanstack/react-query';
import { useCallback } from 'react';
import { buildMenu, type MenuDescription } from '../../components/contextMenu';
import { usePlaylistContext } from '../../contexts/PlaylistProvider';
import { useSongActions } from '../../contexts/SongActionsProvider';
import {
  addAlbumToLibrary,
  fetchAlbum,
  fetchAlbumLibraryStatus,
  postPlaylistSongs,
  removeAlbumFromLibrary,
} from '../../lib/api';
import { invalidateAfter } from '../../lib/queries';
import type { AlbumCard, SongItem } from '../../lib/types';
import { playlistSearch, useActionFailure } from './useSongMenu';

async function albumSongs(albumId: string): Promise<SongItem[]> {
  const reply = await fetchAlbum<{ songs?: SongItem[] }>(albumId);
  return reply.songs ?? [];
}

// The items of an album's context menu; built once its library status is known.
export function useAlbumMenu() {
  const { playlists, requestPlaylist } = usePlaylistContext();
  const { addSongsToQueue } = useSongActions();
  const client = useQueryClient();
  const guarded = useActionFailure();

  return useCallback(
    (album: AlbumCard): MenuDescription => {
      const albumId = album.id ?? '';
      const invalidatePlaylist = (id: string, songs: SongItem[]) =>
        invalidateAfter(client, { kind: 'playlistSongsChanged', playlistId: id, songIds: songs.map((song) => song.id) });
      const items = buildMenu(async (b) => {
        const inLibrary = await fetchAlbumLibraryStatus(albumId);
        return [
          inLibrary
            ? b.item(
                b.row(null, 'Remove from library', 'text-green-400'),
                guarded(async () => {
                  await removeAlbumFromLibrary(albumId);
                  await invalidateAfter(client, { kind: 'albumLibraryChanged' });
                }),
              )
            : b.item(
                b.label('Add to library'),
                guarded(async () => {
                  await addAlbumToLibrary(albumId);
                  await invalidateAfter(client, { kind: 'albumLibraryChanged' });
                }),
              ),
          b.item(
            b.label('Add album to queue'),
            guarded(async () => addSongsToQueue(await albumSongs(albumId))),
          ),
          b.menu(
            b.label('Add album to playlist'),
            (inner) => [
              inner.item(
                inner.label('Create playlist'),
                guarded(async () => {
                  const songs = await albumSongs(albumId);
                  if (songs.length === 0) return;
                  const id = await requestPlaylist({ songIds: songs.map((song) => song.id) });
                  if (!id) return;
                  await invalidatePlaylist(id, songs);
                }),
                { key: true },
              ),
              inner.separator({ hide: 'no-results' }),
              playlists.map((playlist) =>
                inner.item(
                  inner.label(playlist.name),
                  guarded(async () => {
                    const songs = await albumSongs(albumId);
                    await postPlaylistSongs(
                      playlist.id,
                      songs.map((song) => song.id),
                    );
                    await invalidatePlaylist(playlist.id, songs);
                  }),
                  { key: playlist.name },
                ),
              ),
            ],
            { search: playlistSearch },
          ),
        ];
      });
      return { items };
    },
    [playlists, requestPlaylist, addSongsToQueue, client, guarded],
  );
}
