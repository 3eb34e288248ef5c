import { act, renderHook } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import type { AudioPlayer } from '../../src/features/player/useAudioPlayer';
import { useForcedPlayerValues, type ForcedPlayerValues } from '../../src/features/player/useForcedPlayerValues';
import type { SongItem } from '../../src/lib/types';

const song = (id: string): SongItem => ({ id, title: id, artist: 'Artist', album: 'Album', albumId: 'al', duration: 200 });

function fakePlayer(element: HTMLAudioElement) {
  return {
    currentTime: 0,
    duration: 0,
    timeSongId: null,
    volume: 0.7,
    muted: false,
    audioEl: element,
    seek: vi.fn((seconds: number) => (element.currentTime = seconds)),
    setVolume: vi.fn(),
    setMuted: vi.fn(),
  } as unknown as AudioPlayer;
}

function mount(values: ForcedPlayerValues) {
  const element = document.createElement('audio');
  let time = 0;
  Object.defineProperty(element, 'currentTime', { get: () => time, set: (value: number) => (time = value) });
  const player = fakePlayer(element);
  const hook = renderHook((props: ForcedPlayerValues) => useForcedPlayerValues(player, props), { initialProps: values });
  return { ...hook, player, element, time: () => time };
}

describe('a forced seek', () => {
  const a = song('a');

  it.each([
    { what: 'its own song', current: a, songId: 'a', seeks: true },
    { what: 'the current song when it names none', current: a, songId: null, seeks: true },
    { what: 'no other song', current: song('b'), songId: 'a', seeks: false },
  ])('applies to $what', ({ current, songId, seeks }) => {
    const onForceSeekApplied = vi.fn();
    const { player } = mount({ currentSong: current, forceSeekTo: 10.2, forceSeekSongId: songId, onForceSeekApplied });
    expect(vi.mocked(player.seek).mock.calls).toEqual(seeks ? [[10.2]] : []);
    expect(onForceSeekApplied).toHaveBeenCalledTimes(1);
  });

  it('waiting for its source, is dropped when another song is picked before it loads', () => {
    const values = { currentSong: a, forceSeekTo: 10.2, forceSeekSongId: 'a', onForceSeekApplied: vi.fn() };
    const { rerender, element, time } = mount(values);
    element.currentTime = 0;
    rerender({ ...values, currentSong: song('b'), forceSeekTo: null, forceSeekSongId: null });
    act(() => void element.dispatchEvent(new Event('loadedmetadata')));
    expect(time()).toBe(0);
  });

  it('waiting for its source, is applied again once that source has loaded', () => {
    const values = { currentSong: a, forceSeekTo: 10.2, forceSeekSongId: 'a', onForceSeekApplied: vi.fn() };
    const { rerender, element, time } = mount(values);
    element.currentTime = 0;
    rerender({ ...values, forceSeekTo: null, forceSeekSongId: null });
    act(() => void element.dispatchEvent(new Event('loadedmetadata')));
    expect(time()).toBe(10.2);
  });
});
