import { useQueryClient } from '@tanstack/react-query';
import { createContext, useCallback, useEffect, useMemo, useState, type ReactNode } from 'react';
import { fetchPlaylists, reorderPlaylist } from '../lib/api';
import { computePlaylistReorder } from '../lib/playlistReorder';
import { libraryCollectionsKey } from '../lib/queries/queryKeys';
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
  refreshPlaylists: () => Promise<void>;
  addPlaylist: (playlist: PlaylistCard) => void;
  reorderPlaylists: (fromId: string, toId: string) => Promise<void>;
  requestPlaylist: RequestPlaylist;
}

const PlaylistContext = createContext<PlaylistContextValue | null>(null);

export function PlaylistProvider({ requestPlaylist, children }: { requestPlaylist: RequestPlaylist; children: ReactNode }) {
  const { user } = useAuth();
  const queryClient = useQueryClient();
  const [playlists, setPlaylists] = useState<PlaylistCard[]>([]);
  const userId = user?.id;

  const refreshPlaylists = useCallback(async () => {
    if (!userId) return;
    try {
      setPlaylists(await fetchPlaylists());
    } catch (error) {
      console.error('Failed to load playlists:', error);
    }
  }, [userId]);

  useEffect(() => {
    void refreshPlaylists();
  }, [refreshPlaylists]);

  const addPlaylist = useCallback((playlist: PlaylistCard) => {
    setPlaylists((current) => [playlist, ...current]);
  }, []);

  const reorderPlaylists = useCallback(
    async (fromId: string, toId: string) => {
      const result = computePlaylistReorder(playlists, fromId, toId);
      if (!result) return;
      setPlaylists(result.playlists);
      try {
        await reorderPlaylist(fromId, result.newPosition);
        await refreshPlaylists();
        await queryClient.invalidateQueries({ queryKey: libraryCollectionsKey });
      } catch (error) {
        console.error('Failed to reorder playlists:', error);
        await refreshPlaylists();
      }
    },
    [playlists, queryClient, refreshPlaylists],
  );

  const value = useMemo(
    () => ({ playlists, refreshPlaylists, addPlaylist, reorderPlaylists, requestPlaylist }),
    [playlists, refreshPlaylists, addPlaylist, reorderPlaylists, requestPlaylist],
  );
  return <PlaylistContext.Provider value={value}>{children}</PlaylistContext.Provider>;
}

export function usePlaylistContext(): PlaylistContextValue {
  return useRequiredContext(PlaylistContext, 'usePlaylistContext must be used within PlaylistProvider');
}
