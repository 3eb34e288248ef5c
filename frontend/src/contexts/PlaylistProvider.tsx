import { useQueryClient } from '@tanstack/react-query';
import { createContext, useCallback, useMemo, type ReactNode } from 'react';
import { reorderPlaylist } from '../lib/api';
import { computePlaylistReorder } from '../lib/playlistReorder';
import { invalidateAfter } from '../lib/queries/invalidation';
import { usePlaylists } from '../lib/queries/playlists';
import { queryKeys } from '../lib/queries/queryKeys';
import type { PlaylistCard } from '../lib/types';
import { useAuth } from '../features/auth/AuthProvider';
import { useRequiredContext } from './guard';

export interface PlaylistRequestOptions {
  songIds?: string[];
}

// Resolves to the id of the created playlist, or null when the user cancelled.
export type RequestPlaylist = (options?: PlaylistRequestOptions) => Promise<string | null>;

export interface PlaylistContextValue {
  playlists: PlaylistCard[];
  // The failure of the latest read of the list, or null.
  playlistsError: unknown;
  refreshPlaylists: () => Promise<void>;
  addPlaylist: (playlist: PlaylistCard) => void;
  reorderPlaylists: (fromId: string, toId: string) => Promise<void>;
  requestPlaylist: RequestPlaylist;
}

const PlaylistContext = createContext<PlaylistContextValue | null>(null);
const noPlaylists: PlaylistCard[] = [];

// The user's playlists are the ["playlists"] query, so that every change that
// invalidates it (a song added from a menu, a like, a reorder) shows here too.
export function PlaylistProvider({ requestPlaylist, children }: { requestPlaylist: RequestPlaylist; children: ReactNode }) {
  const { user } = useAuth();
  const queryClient = useQueryClient();
  const query = usePlaylists({ enabled: !!user?.id });
  const playlists = query.data ?? noPlaylists;
  const playlistsError = query.isError ? query.error : null;

  const refreshPlaylists = useCallback(async () => {
    await queryClient.invalidateQueries({ queryKey: queryKeys.playlists });
  }, [queryClient]);

  const addPlaylist = useCallback(
    (playlist: PlaylistCard) => {
      queryClient.setQueryData<PlaylistCard[]>(queryKeys.playlists, (current) => [playlist, ...(current ?? [])]);
    },
    [queryClient],
  );

  const reorderPlaylists = useCallback(
    async (fromId: string, toId: string) => {
      const result = computePlaylistReorder(playlists, fromId, toId);
      if (!result) return;
      await queryClient.cancelQueries({ queryKey: queryKeys.playlists });
      queryClient.setQueryData(queryKeys.playlists, result.playlists);
      try {
        await reorderPlaylist(fromId, result.newPosition);
      } catch (error) {
        console.error('Failed to reorder playlists:', error);
      }
      await invalidateAfter(queryClient, { kind: 'playlistsReordered' });
    },
    [playlists, queryClient],
  );

  const value = useMemo(
    () => ({ playlists, playlistsError, refreshPlaylists, addPlaylist, reorderPlaylists, requestPlaylist }),
    [playlists, playlistsError, refreshPlaylists, addPlaylist, reorderPlaylists, requestPlaylist],
  );
  return <PlaylistContext.Provider value={value}>{children}</PlaylistContext.Provider>;
}

export function usePlaylistContext(): PlaylistContextValue {
  return useRequiredContext(PlaylistContext, 'usePlaylistContext must be used within PlaylistProvider');
}
