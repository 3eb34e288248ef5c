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
import { libraryCollectionsKey, queryKeys } from '../../lib/queries';
import type { AlbumCard, SongItem } from '../../lib/types';
import { playlistSearch, useActionFailure } from './useSongMenu';

async function albumSongs(albumId: string): Promise<SongItem[]> {
  const reply = await fetchAlbum<{ songs?: SongItem[] }>(albumId);
  return reply.songs ?? [];
}

// The items of an album's context menu; built once its library status is known.
export function useAlbumMenu() {
  const { playlists, requestPlaylist, refreshPlaylists } = usePlaylistContext();
  const { addSongsToQueue } = useSongActions();
  const client = useQueryClient();
  const guarded = useActionFailure();

  return useCallback(
    (album: AlbumCard): MenuDescription => {
      const albumId = album.id ?? '';
      const invalidatePlaylist = (id: string) =>
        Promise.all([
          client.invalidateQueries({ queryKey: libraryCollectionsKey }),
          client.invalidateQueries({ queryKey: queryKeys.playlists }),
          client.invalidateQueries({ queryKey: queryKeys.playlist(id) }),
          client.invalidateQueries({ queryKey: queryKeys.playlistTracks(id) }),
        ]);
      const items = buildMenu(async (b) => {
        const inLibrary = await fetchAlbumLibraryStatus(albumId);
        return [
          inLibrary
            ? b.item(
                b.row(null, 'Remove from library', 'text-green-400'),
                guarded(async () => {
                  await removeAlbumFromLibrary(albumId);
                  await client.invalidateQueries({ queryKey: libraryCollectionsKey });
                }),
              )
            : b.item(
                b.label('Add to library'),
                guarded(async () => {
                  await addAlbumToLibrary(albumId);
                  await client.invalidateQueries({ queryKey: libraryCollectionsKey });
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
                  await refreshPlaylists();
                  await invalidatePlaylist(id);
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
                    await refreshPlaylists();
                    await invalidatePlaylist(playlist.id);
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
    [playlists, requestPlaylist, refreshPlaylists, addSongsToQueue, client, guarded],
  );
}
