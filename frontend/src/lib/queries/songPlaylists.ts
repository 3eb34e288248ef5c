import { useQuery, useQueryClient } from '@tanstack/react-query';
import { useCallback } from 'react';
import { deletePlaylistSong, fetchSongPlaylistIds, postNewPlaylist, postPlaylistSong } from '../api';
import { usePlaylistContext } from '../../contexts/PlaylistProvider';
import { invalidateAfter } from './invalidation';
import { songPlaylistsKey } from './queryKeys';

export const newPlaylistPrompt = 'Enter a name for the playlist';

// The caller's playlists that hold one song, with adding and removing.
export function useSongPlaylists(songId: string | null | undefined) {
  const client = useQueryClient();
  const { playlists } = usePlaylistContext();
  const query = useQuery({
    queryKey: songPlaylistsKey(songId ?? ''),
    queryFn: async () => new Set(await fetchSongPlaylistIds(songId as string)),
    enabled: !!songId,
  });

  const invalidatePlaylist = useCallback(
    (playlistId: string, song: string) =>
      invalidateAfter(client, { kind: 'playlistSongsChanged', playlistId, songIds: [song] }),
    [client],
  );

  const updateSet = useCallback(
    (id: string, change: (set: Set<string>) => void) => {
      client.setQueryData<Set<string>>(songPlaylistsKey(id), (old) => {
        const next = new Set(old ?? []);
        change(next);
        return next;
      });
    },
    [client],
  );

  const addSong = useCallback(
    async (playlistId: string | null, song: string) => {
      let target = playlistId;
      if (target === null) {
        const name = window.prompt(newPlaylistPrompt);
        if (!name || name.trim() === '') return;
        target = (await postNewPlaylist(name, [song])).id;
      } else {
        await postPlaylistSong(target, song);
      }
      const added = target;
      updateSet(song, (set) => set.add(added));
      await invalidatePlaylist(added, song);
    },
    [invalidatePlaylist, updateSet],
  );

  const removeSong = useCallback(
    async (playlistId: string, song: string) => {
      await deletePlaylistSong(playlistId, song);
      updateSet(song, (set) => set.delete(playlistId));
      await invalidatePlaylist(playlistId, song);
    },
    [invalidatePlaylist, updateSet],
  );

  const isInPlaylist = useCallback((playlistId: string) => query.data?.has(playlistId) ?? false, [query.data]);
  const isInAnyPlaylist = (query.data?.size ?? 0) > 0;
  return { playlists, query, isInPlaylist, isInAnyPlaylist, addSong, removeSong };
}
