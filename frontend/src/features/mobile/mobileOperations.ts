import type { SongItem } from '../../lib/types';

// What the phone layout hands its screens: playback of a song within its list
// (after initPlayback, which must run inside the tap that starts it), the queue
// additions, and what is playing now.
export interface MobileOperations {
  initPlayback: () => void;
  playSong: (song: SongItem, list: SongItem[]) => void;
  playFromSearch: (song: SongItem, list: SongItem[]) => void;
  addToQueue: (song: SongItem) => void;
  playNext: (song: SongItem) => void;
  currentSong: SongItem | null;
  isPlaying: boolean;
}
