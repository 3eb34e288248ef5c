import { describe, expect, it } from 'vitest';
import { computePlaylistReorder } from '../../src/lib/playlistReorder';
import type { PlaylistCard } from '../../src/lib/types';

const card = (id: string, pinnedAt?: number): PlaylistCard => ({
  id,
  name: id,
  description: '',
  createdAt: 0,
  songCount: 0,
  pinnedAt,
});

// P is pinned; a, b, c, d are not.
const list = [card('P', 5), card('a'), card('b'), card('c'), card('d')];
const ids = (result: ReturnType<typeof computePlaylistReorder>) => result && result.playlists.map((p) => p.id);

describe('computePlaylistReorder', () => {
  it.each([
    ['moving down lands after the target', 'a', 'c', ['P', 'b', 'c', 'a', 'd'], 2],
    ['moving up lands before the target', 'd', 'b', ['P', 'a', 'd', 'b', 'c'], 1],
    ['moving to the end', 'a', 'd', ['P', 'b', 'c', 'd', 'a'], 3],
    ['moving to the front of the unpinned', 'c', 'a', ['P', 'c', 'a', 'b', 'd'], 0],
  ])('%s', (_name, from, to, order, position) => {
    const result = computePlaylistReorder(list, from, to);
    expect(ids(result)).toEqual(order);
    expect(result?.newPosition).toBe(position);
  });

  it.each([
    ['the same id', 'a', 'a'],
    ['a pinned source', 'P', 'b'],
    ['a pinned target', 'b', 'P'],
    ['an unknown id', 'x', 'b'],
  ])('gives nothing for %s', (_name, from, to) => {
    expect(computePlaylistReorder(list, from, to)).toBeNull();
  });

  it('keeps pinned playlists first even when listed among the others', () => {
    const mixed = [card('a'), card('P', 1), card('b')];
    expect(ids(computePlaylistReorder(mixed, 'b', 'a'))).toEqual(['P', 'b', 'a']);
  });
});
