import { describe, expect, it } from 'vitest';
import { computeNormalizationGain } from '../../src/features/player/audioChain';
import { buildListenBody, newTracker } from '../../src/features/player/listenReport';
import {
  AutoplayMode,
  loadAutoplayMode,
  loadLastSong,
  loadVolume,
  saveVolume,
} from '../../src/features/player/playerStorage';
import { buildQueue, placeNext, shouldRestartSong, shuffleArray } from '../../src/features/player/queueOps';
import type { SongItem } from '../../src/lib/types';

const song = (id: string): SongItem => ({ id, title: id, artist: 'A', album: 'B', albumId: 'al', duration: 100 });
const ids = (songs: SongItem[]) => songs.map((entry) => entry.id).join('');

describe('stored player values', () => {
  it.each([
    ['1.5', 1],
    ['-2', 0],
    ['abc', 0.7],
    ['', 0.7],
    [null, 0.7],
    ['0.25', 0.25],
  ])('a stored volume of %j starts at %d', (stored, expected) => {
    if (stored !== null) localStorage.setItem('auralcrate-volume', stored);
    expect(loadVolume()).toBe(expected);
  });

  it.each([
    [0.333, '0.33'],
    [0.7, '0.70'],
    [1, '1.0'],
    [0.123, '0.12'],
  ])('setting %d stores %s', (volume, text) => {
    saveVolume(volume);
    expect(localStorage.getItem('auralcrate-volume')).toBe(text);
  });

  it.each([
    ['7', AutoplayMode.Disabled],
    ['x', AutoplayMode.Disabled],
    ['1', AutoplayMode.Enabled],
    ['2', AutoplayMode.RepeatSong],
    ['1.5', AutoplayMode.Disabled],
  ])('a stored mode of %j starts as %d', (stored, mode) => {
    localStorage.setItem('auralcrate-autoplay', stored);
    expect(loadAutoplayMode()).toBe(mode);
  });

  it('an unreadable last song gives none', () => {
    localStorage.setItem('auralcrate-last-song', '{not json');
    expect(loadLastSong()).toBeNull();
    localStorage.setItem('auralcrate-last-song', JSON.stringify(song('s1')));
    expect(loadLastSong()?.id).toBe('s1');
  });
});

describe('computeNormalizationGain', () => {
  it.each([
    [-20, false, 1],
    [-20, true, 10 ** (6 / 20)],
    [-6, false, 10 ** (-8 / 20)],
    [0, true, 1],
    [undefined, true, 1],
    [-999, true, 1],
    [-60, true, 4],
    [20, false, 0.1],
  ])('loudness %s with boosting %s gives %d', (lufs, boost, gain) => {
    expect(computeNormalizationGain(lufs, -14, boost)).toBeCloseTo(gain, 3);
  });
});

describe('listen reports', () => {
  const tracked = (maxTime: number, duration: number, extra = {}) => ({
    ...newTracker('s1'),
    maxTime,
    duration,
    ...extra,
  });
  it.each([
    ['20 s of 200 is a skip', tracked(20, 200), 'switch', { skipped: true, skipMs: 20000, listenMs: 20000 }],
    ['120 s of 200 is no skip', tracked(120, 200), 'switch', { listenMs: 120000, durationMs: 200000 }],
    ['19 s of 40 is a skip', tracked(19, 40), 'switch', { skipped: true, skipMs: 19000 }],
    ['a natural end after seeking is no skip', tracked(3, 200), 'ended', { listenMs: 3000 }],
  ])('%s', (_name, tracker, reason, expected) => {
    const body = buildListenBody(tracker, reason as 'switch', 'search', 'focus');
    expect(body).toMatchObject({ songId: 's1', source: 'search', listeningMode: 'focus', ...expected });
    if (!('skipped' in expected)) expect(body).not.toHaveProperty('skipped');
  });

  it('a switch at 0 sends nothing, an end at 0 sends the song', () => {
    expect(buildListenBody(tracked(0, 200), 'switch', 'player', 'default')).toBeNull();
    expect(buildListenBody(tracked(0, 0), 'ended', undefined, 'default')).toEqual({
      songId: 's1',
      source: 'player',
      listeningMode: 'default',
    });
  });
});

describe('queue rules', () => {
  it.each([
    [4, 10, true],
    [2, 10, false],
    [6, 0, true],
    [4, 0, false],
  ])('previous at %d s of %d restarts: %s', (time, duration, restart) => {
    expect(shouldRestartSong(time, duration)).toBe(restart);
  });

  it('builds a queue with the song first when shuffling', () => {
    const list = ['a', 'b', 'c', 'd'].map(song);
    expect(buildQueue(list[2], list, false)).toEqual({ queue: list, queueIndex: 2 });
    const shuffled = buildQueue(list[2], list, true);
    expect(shuffled.queueIndex).toBe(0);
    expect(shuffled.queue[0].id).toBe('c');
    expect(ids(shuffled.queue).split('').sort().join('')).toBe('abcd');
    expect(buildQueue(song('x'), [], false)).toEqual({ queue: [song('x')], queueIndex: 0 });
    expect(buildQueue(song('x'), list, false).queueIndex).toBe(-1);
  });

  it.each([
    ['an earlier copy', 'a', 'bcad', 1],
    ['a later copy', 'd', 'abcd', 2],
    ['the current song', 'c', 'abccd', 2],
    ['a new song', 'x', 'abcxd', 2],
  ])('playNext of %s keeps the index on the playing song', (_name, id, expected, index) => {
    const queue = ['a', 'b', 'c', 'd'].map(song);
    const placed = placeNext(queue, 2, song(id));
    expect(ids(placed.queue)).toBe(expected);
    expect(placed.queueIndex).toBe(index);
    expect(placed.queue[placed.queueIndex].id).toBe('c');
  });

  it('shuffles uniformly', () => {
    const counts = new Map<string, number>();
    for (let i = 0; i < 6000; i++) {
      const key = shuffleArray(['a', 'b', 'c']).join('');
      counts.set(key, (counts.get(key) ?? 0) + 1);
    }
    expect(counts.size).toBe(6);
    for (const count of counts.values()) expect(count).toBeGreaterThan(800);
  });
});
