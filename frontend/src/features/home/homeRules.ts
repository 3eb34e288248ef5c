import type { AlbumCard, SongItem } from '../../lib/types';

export type HomeDesign = 'classic' | 'hero' | 'minimal';
export const homeDesigns: HomeDesign[] = ['classic', 'hero', 'minimal'];
export const homeDesignStorageKey = 'auralcrate-home-design';

export interface HomeSection {
  id: string;
  title: string;
  items: SongItem[];
}

export interface HomePlaylist {
  id: string;
  name: string;
  description?: string;
  songCount: number;
  coverUrl?: string;
}

export interface HomeReply {
  sections?: HomeSection[];
  forYouPlaylists?: HomePlaylist[];
}

export const sectionTitles: Record<string, string> = {
  last_played: 'Last played',
  recommendations: 'Recommendations',
  quick_picks: 'Quick picks',
};

export function isHomeDesign(value: unknown): value is HomeDesign {
  return typeof value === 'string' && (homeDesigns as string[]).includes(value);
}

export function resolveHomeDesign(urlValue: string | null, stored: string | null, fallback: HomeDesign): HomeDesign {
  if (isHomeDesign(urlValue)) return urlValue;
  if (isHomeDesign(stored)) return stored;
  return fallback;
}

export function greeting(hour: number): string {
  if (hour < 12) return 'Good morning';
  if (hour < 18) return 'Good afternoon';
  return 'Good evening';
}

const playable = (songs: SongItem[]) => songs.filter((song) => song.playable !== false);

export function findSection(reply: HomeReply | undefined, id: string): HomeSection {
  const found = reply?.sections?.find((section) => section.id === id);
  return { id, title: found?.title ?? sectionTitles[id] ?? id, items: playable(found?.items ?? []) };
}

export const topGridLimit = 8;

export function topGridSongs(reply: HomeReply | undefined, currentId: string | undefined): SongItem[] {
  const seen = new Set<string>();
  const songs = [...findSection(reply, 'last_played').items, ...findSection(reply, 'recommendations').items].filter(
    (song) => {
      if (song.id === currentId || seen.has(song.id)) return false;
      seen.add(song.id);
      return true;
    },
  );
  // Array.prototype.sort is stable: equal cover states keep their order.
  return songs.sort((a, b) => Number(!a.coverUrl) - Number(!b.coverUrl)).slice(0, topGridLimit);
}

export function pickHeroSong(reply: HomeReply | undefined, currentId: string | undefined) {
  const pick = (section: HomeSection | undefined) => section?.items.find((song) => song.playable !== false && song.id !== currentId);
  const order = [
    reply?.sections?.find((section) => section.id === 'recommendations'),
    reply?.sections?.find((section) => section.id === 'last_played'),
    ...(reply?.sections ?? []),
  ];
  for (const section of order) {
    const song = pick(section);
    if (song && section) return { song, section };
  }
  return null;
}

export function heroLabel(sectionId: string): string {
  if (sectionId === 'last_played') return 'Continue';
  if (sectionId === 'recommendations') return 'Try this';
  return 'Featured';
}

export type RowColumn = { kind: 'card'; song: SongItem } | { kind: 'stack'; songs: SongItem[] };

export const rowCoverLimit = 15;
export const rowPlainLimit = 30;
export const rowColumnLimit = 20;

// Alternating columns: one card of a song with a cover, one stack of up to
// three songs without one.
export function buildRowColumns(songs: SongItem[]): RowColumn[] {
  const covered = songs.filter((song) => song.coverUrl).slice(0, rowCoverLimit);
  const plain = songs.filter((song) => !song.coverUrl).slice(0, rowPlainLimit);
  const columns: RowColumn[] = [];
  let c = 0;
  let p = 0;
  while ((c < covered.length || p < plain.length) && columns.length < rowColumnLimit) {
    if (c < covered.length) columns.push({ kind: 'card', song: covered[c++] });
    if (p < plain.length && columns.length < rowColumnLimit) {
      columns.push({ kind: 'stack', songs: plain.slice(p, p + 3) });
      p += 3;
    }
  }
  return columns;
}

export type AlbumColumn = { kind: 'tile'; album: AlbumCard } | { kind: 'stack'; albums: AlbumCard[] };

export function buildAlbumColumns(albums: AlbumCard[]): AlbumColumn[] {
  const covered = albums.filter((album) => album.coverUrl);
  const plain = albums.filter((album) => !album.coverUrl);
  const columns: AlbumColumn[] = [];
  let c = 0;
  let p = 0;
  while (c < covered.length || p < plain.length) {
    if (c < covered.length) columns.push({ kind: 'tile', album: covered[c++] });
    if (p < plain.length) {
      columns.push({ kind: 'stack', albums: plain.slice(p, p + 3) });
      p += 3;
    }
  }
  return columns;
}

// An album played from home: its playable songs by title.
export function albumPlayList(songs: SongItem[]): SongItem[] {
  return playable(songs).sort((a, b) => a.title.localeCompare(b.title));
}
