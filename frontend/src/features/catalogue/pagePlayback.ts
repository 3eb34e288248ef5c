import type { SongItem } from '../../lib/types';

// What every catalogue page gets from the desktop app.
export interface PagePlaybackProps {
  onPlay: (song: SongItem, list?: SongItem[]) => void;
  onPlayFromSearch?: (song: SongItem, list?: SongItem[]) => void;
  currentSong: SongItem | null;
  isPlaying: boolean;
}

export const playableOnly = (songs: SongItem[]) => songs.filter((song) => song.playable !== false);
