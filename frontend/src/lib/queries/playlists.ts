import { useQuery } from '@tanstack/react-query';
import { fetchPlaylist, fetchPlaylists } from '../api';
import type { SongItem } from '../types';
import { fiveMinutes } from './queryClient';
import { queryKeys } from './queryKeys';

export function usePlaylists({ enabled = true }: { enabled?: boolean } = {}) {
  return useQuery({
    queryKey: queryKeys.playlists,
    queryFn: fetchPlaylists,
    enabled,
    staleTime: fiveMinutes,
    refetchInterval: fiveMinutes,
  });
}

export function usePlaylist(id: string | null | undefined) {
  return useQuery({
    queryKey: queryKeys.playlist(id ?? null),
    queryFn: () => fetchPlaylist(id as string, true),
    enabled: !!id,
    staleTime: fiveMinutes,
  });
}

// The server sends a playlist's songs a page at a time.
export const playlistPageSize = 100;

// Every song of a playlist: pages are fetched until a short one (or as many
// songs as the playlist counts) arrives.
export async function fetchAllPlaylistSongs(id: string): Promise<SongItem[]> {
  const songs: SongItem[] = [];
  for (;;) {
    const reply = await fetchPlaylist(id, true, songs.length);
    const page = reply.songs ?? [];
    songs.push(...page);
    if (page.length < playlistPageSize || songs.length >= (reply.songCount ?? Infinity)) return songs;
  }
}

export function usePlaylistTracks(id: string | null | undefined) {
  return useQuery({
    queryKey: queryKeys.playlistTracks(id ?? null),
    queryFn: () => fetchAllPlaylistSongs(id as string),
    enabled: !!id,
    staleTime: fiveMinutes,
  });
}
