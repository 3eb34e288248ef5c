import { findSection, type HomeReply, type HomeSection } from '../../home/homeRules';
import type { SongItem } from '../../../lib/types';

export const phoneGridLimit = 6;
export const phoneAlbumLimit = 24;
export const rowScrollShare = 0.7;

const notCurrent = (currentId: string | undefined) => (song: SongItem) => song.playable !== false && song.id !== currentId;

// The hero card: the first playable song of the last played, else of the
// recommendations, that is not playing now. Nothing when only the current
// song is left: the card is there to start something new.
export function pickPhoneHero(reply: HomeReply | undefined, currentId: string | undefined) {
  for (const id of ['last_played', 'recommendations']) {
    const section: HomeSection = findSection(reply, id);
    const song = section.items.find(notCurrent(currentId));
    if (song) return { song, label: id === 'last_played' ? 'Continue' : 'Featured' };
  }
  return null;
}

// The classic grid: last played, then recommended, each song once, songs
// with a cover first (otherwise in order), at most six.
export function phoneGridSongs(reply: HomeReply | undefined, currentId: string | undefined): SongItem[] {
  const seen = new Set<string>();
  const songs = [...findSection(reply, 'last_played').items, ...findSection(reply, 'recommendations').items].filter(
    (song) => {
      if (!notCurrent(currentId)(song) || seen.has(song.id)) return false;
      seen.add(song.id);
      return true;
    },
  );
  return songs.sort((a, b) => Number(!a.coverUrl) - Number(!b.coverUrl)).slice(0, phoneGridLimit);
}

export function hasHomeContent(reply: HomeReply | undefined, albums: number, playlists: number): boolean {
  const sections = (reply?.sections ?? []).some((section) => (section.items ?? []).length > 0);
  return sections || (reply?.forYouPlaylists ?? []).length > 0 || albums > 0 || playlists > 0;
}
