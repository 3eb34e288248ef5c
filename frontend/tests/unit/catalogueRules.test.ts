import { describe, expect, it } from 'vitest';
import { arrowStates } from '../../src/features/catalogue/SectionRow';
import {
  buildAlbumColumns,
  buildRowColumns,
  pickHeroSong,
  resolveHomeDesign,
  topGridSongs,
  type HomeReply,
} from '../../src/features/home/homeRules';
import { filterSongs, libraryStatus } from '../../src/features/pages/LibraryPage';
import type { AlbumCard, SongItem } from '../../src/lib/types';

const song = (id: string, extra: Partial<SongItem> = {}): SongItem => ({
  id,
  title: `Title ${id}`,
  artist: 'Artist',
  album: 'Album',
  albumId: 'al',
  duration: 100,
  ...extra,
});
const ids = (songs: SongItem[]) => songs.map((entry) => entry.id).join(',');
const reply = (sections: Record<string, SongItem[]>): HomeReply => ({
  sections: Object.entries(sections).map(([id, items]) => ({ id, title: id.toUpperCase(), items })),
});

describe('home design', () => {
  it.each([
    ['hero', 'minimal', 'hero'],
    ['fancy', 'minimal', 'minimal'],
    ['fancy', 'nope', 'classic'],
    [null, null, 'classic'],
  ])('URL %s and stored %s give %s', (url, stored, design) => {
    expect(resolveHomeDesign(url, stored, 'classic')).toBe(design);
  });
});

describe('home top grid and hero', () => {
  it('drops the current song and duplicates, covers first in stable order, at most 8', () => {
    const home = reply({
      last_played: [song('cur', { coverUrl: '/c' }), song('a'), song('b', { coverUrl: '/b' }), song('x', { playable: false })],
      recommendations: [song('a', { coverUrl: '/a' }), song('c'), song('d', { coverUrl: '/d' })],
    });
    expect(ids(topGridSongs(home, 'cur'))).toBe('b,d,a,c');
    const many = reply({ last_played: Array.from({ length: 12 }, (_, i) => song(`s${i}`)) });
    expect(topGridSongs(many, undefined)).toHaveLength(8);
  });

  it('picks the hero from recommendations, then last played, then any section', () => {
    expect(pickHeroSong(reply({ last_played: [song('l')], recommendations: [song('cur'), song('r')] }), 'cur')?.song.id).toBe('r');
    expect(pickHeroSong(reply({ last_played: [song('l')], recommendations: [song('cur')] }), 'cur')?.section.id).toBe('last_played');
    expect(pickHeroSong(reply({ quick_picks: [song('q', { playable: false }), song('p')] }), undefined)?.song.id).toBe('p');
    expect(pickHeroSong(reply({}), undefined)).toBeNull();
  });
});

describe('home rows', () => {
  it('20 songs with covers and 40 without build 10 cards and 10 stacks of three', () => {
    const songs = [
      ...Array.from({ length: 20 }, (_, i) => song(`c${i}`, { coverUrl: `/c${i}` })),
      ...Array.from({ length: 40 }, (_, i) => song(`p${i}`)),
    ];
    const columns = buildRowColumns(songs);
    expect(columns).toHaveLength(20);
    expect(columns.filter((column) => column.kind === 'card')).toHaveLength(10);
    expect(columns.filter((column) => column.kind === 'stack' && column.songs.length === 3)).toHaveLength(10);
    expect(columns[0]).toEqual({ kind: 'card', song: songs[0] });
  });

  it('songs without covers build at most 10 stacked columns', () => {
    const columns = buildRowColumns(Array.from({ length: 40 }, (_, i) => song(`p${i}`)));
    expect(columns).toHaveLength(10);
    expect(columns.every((column) => column.kind === 'stack')).toBe(true);
    expect(buildRowColumns([])).toEqual([]);
  });

  it('albums alternate tiles and stacks of three until both run out', () => {
    const album = (id: string, coverUrl?: string): AlbumCard => ({ id, album: id, artist: 'A', sampleId: id, songCount: 1, coverUrl });
    const columns = buildAlbumColumns([album('t1', '/1'), album('p1'), album('p2'), album('p3'), album('p4'), album('t2', '/2'), album('t3', '/3')]);
    expect(columns.map((column) => (column.kind === 'tile' ? column.album.id : column.albums.map((a) => a.id).join('+')))).toEqual([
      't1',
      'p1+p2+p3',
      't2',
      'p4',
      't3',
    ]);
  });

  it.each([
    [0, 1000, 400, { left: false, right: true }],
    [300, 1000, 400, { left: true, right: true }],
    [590, 1000, 400, { left: true, right: false }],
  ])('a strip scrolled to %d has arrows %o', (offset, content, visible, expected) => {
    expect(arrowStates(offset, content, visible)).toEqual(expected);
  });
});

describe('library', () => {
  const songs = [song('1', { title: 'Blue Sky' }), song('2', { artist: 'SKYLINE', playable: false }), song('3', { album: 'Night' })];
  it('filters loaded songs by title, artist or album ignoring case', () => {
    expect(ids(filterSongs(songs, '  sky '))).toBe('1,2');
    expect(ids(filterSongs(songs, ''))).toBe('1,2,3');
  });

  it.each([
    ['sky', 2, 120, 50, 'Showing 2 matching songs (of 120 total)'],
    ['', 0, 120, 50, '120 songs in your library (50 loaded)'],
    ['', 0, 120, 120, '120 songs in your library'],
  ])('the status line for filter %j', (filter, matches, total, loaded, text) => {
    expect(libraryStatus(filter, matches, total, loaded)).toBe(text);
  });
});
