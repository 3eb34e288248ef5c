import { createContext, type ReactNode } from 'react';
import type { SongItem } from '../lib/types';
import { useRequiredContext } from './guard';

export interface SongActions {
  addToQueue: (song: SongItem) => void;
  addSongsToQueue: (songs: SongItem[]) => void;
  playNext: (song: SongItem) => void;
  editSong: (song: SongItem) => void;
}

const SongActionsContext = createContext<SongActions | null>(null);

// The actions are supplied by the layout that owns the queue and the edit dialog.
export function SongActionsProvider({ value, children }: { value: SongActions; children: ReactNode }) {
  return <SongActionsContext.Provider value={value}>{children}</SongActionsContext.Provider>;
}

export function useSongActions(): SongActions {
  return useRequiredContext(SongActionsContext, 'useSongActions must be used within SongActionsProvider');
}
