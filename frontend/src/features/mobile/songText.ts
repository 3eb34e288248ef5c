import type { SongItem } from '../../lib/types';

export const songTitle = (song: SongItem) => song.title || 'Unknown Title';
export const songArtist = (song: SongItem) => song.artist || 'Unknown Artist';
