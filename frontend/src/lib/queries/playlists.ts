import { useQuery } from '@tanstack/react-query';
import { fetchPlaylist, fetchPlaylists } from '../api';
import { fiveMinutes } from './queryClient';
import { queryKeys } from './queryKeys';

export function usePlaylists() {
  return useQuery({
    queryKey: queryKeys.playlists,
    queryFn: fetchPlaylists,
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

export function usePlaylistTracks(id: string | null | undefined) {
  return useQuery({
    queryKey: queryKeys.playlistTracks(id ?? null),
    queryFn: async () => (await fetchPlaylist(id as string, true)).songs ?? [],
    enabled: !!id,
    staleTime: fiveMinutes,
  });
}
