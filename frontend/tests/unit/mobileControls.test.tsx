import { act, fireEvent, render, renderHook, screen } from '@testing-library/react';
import { http, HttpResponse } from 'msw';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FlaggedProvider } from '../../src/contexts/FlaggedProvider';
import { closesFullPlayer, closesPlaylistSheet, closesSheet } from '../../src/features/mobile/gestures';
import { ReportSheet } from '../../src/features/mobile/OptionsSheet';
import { detailsCounter, limitDetails } from '../../src/features/mobile/reportDetails';
import { useSleepTimer, type SleepTimerTarget } from '../../src/features/mobile/useSleepTimer';
import type { SongItem } from '../../src/lib/types';
import { server } from './server';

describe('the sleep timer', () => {
  beforeEach(() => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'Date'] });
    vi.setSystemTime(new Date(1_700_000_000_000));
  });
  afterEach(() => vi.useRealTimers());

  function setUp(routed: boolean) {
    const audio = { volume: routed ? 1 : 0.8 } as HTMLAudioElement;
    const player = { volume: 0.8 };
    // Every volume the player was given: stored and sent to the session.
    const volumesSet: number[] = [];
    const pause = vi.fn();
    const target: SleepTimerTarget = {
      audio,
      routed,
      volume: 0.8,
      muted: false,
      setVolume: (value) => {
        player.volume = value;
        volumesSet.push(value);
      },
      isPlaying: true,
      pause,
    };
    const hook = renderHook(() => useSleepTimer(target));
    // The faded volume: the element's own without the chain, the player's with it.
    const heard = () => (routed ? player.volume * audio.volume : audio.volume);
    return { hook, audio, player, pause, heard, volumesSet };
  }
  const run = (ms: number) => act(() => void vi.advanceTimersByTime(ms));

  it.each([false, true])('fades over the last 10 s of 5 minutes, pauses and restores 0.8 (chain: %s)', (routed) => {
    const { hook, audio, player, pause, heard, volumesSet } = setUp(routed);
    act(() => hook.result.current.start(5));
    expect(hook.result.current.remainingSeconds).toBe(300);
    run(289_950);
    expect(hook.result.current.remainingSeconds).toBe(11);
    expect(heard()).toBeCloseTo(0.8);
    run(100);
    expect(hook.result.current.remainingSeconds).toBe(10);
    run(5_000);
    expect(heard()).toBeGreaterThan(0.3);
    expect(heard()).toBeLessThan(0.5);
    // Only the element's own volume fades; the player's stays where it was.
    expect(player.volume).toBe(0.8);
    expect(volumesSet.every((value) => value === 0.8)).toBe(true);
    expect(pause).not.toHaveBeenCalled();
    run(4_950);
    expect(pause).toHaveBeenCalledTimes(1);
    expect(hook.result.current.active).toBe(false);
    expect(hook.result.current.remainingSeconds).toBeNull();
    run(50);
    expect(player.volume).toBeCloseTo(0.8);
    expect(audio.volume).toBeCloseTo(routed ? 1 : 0.8);
    run(60_000);
    expect(pause).toHaveBeenCalledTimes(1);
  });

  it('puts the volume back when cancelled during the fade and never pauses', () => {
    const { hook, pause, heard } = setUp(false);
    act(() => hook.result.current.start(5));
    run(295_000);
    expect(heard()).toBeLessThan(0.8);
    act(() => hook.result.current.cancel());
    expect(heard()).toBeCloseTo(0.8);
    expect(hook.result.current.remainingSeconds).toBeNull();
    run(60_000);
    expect(pause).not.toHaveBeenCalled();
    expect(heard()).toBeCloseTo(0.8);
  });
});

describe('the drag rules', () => {
  it.each([
    { what: '100 px slowly', drag: { dx: 0, dy: 100, ms: 1000 }, closes: false },
    { what: '130 px slowly', drag: { dx: 10, dy: 130, ms: 1000 }, closes: true },
    { what: '90 px fast', drag: { dx: 0, dy: 90, ms: 100 }, closes: true },
    { what: '70 px fast', drag: { dx: 0, dy: 70, ms: 50 }, closes: false },
    { what: 'mostly horizontal', drag: { dx: 200, dy: 130, ms: 100 }, closes: false },
    { what: 'upwards', drag: { dx: 0, dy: -200, ms: 100 }, closes: false },
  ])('the full player on $what: $closes', ({ drag, closes }) => {
    expect(closesFullPlayer(drag)).toBe(closes);
  });

  it('closes sheets past 90 px of header pull, the playlist sheet past 100 px or 50 px fast', () => {
    expect(closesSheet({ dx: 0, dy: 91 })).toBe(true);
    expect(closesSheet({ dx: 0, dy: 89 })).toBe(false);
    expect(closesSheet({ dx: 120, dy: 100 })).toBe(false);
    expect(closesPlaylistSheet({ dy: 101, ms: 2000 })).toBe(true);
    expect(closesPlaylistSheet({ dy: 60, ms: 100 })).toBe(true);
    expect(closesPlaylistSheet({ dy: 60, ms: 1000 })).toBe(false);
  });
});

describe('the report sheet', () => {
  const song: SongItem = { id: 's1', title: 'T', artist: 'A', album: 'Al', albumId: 'al', duration: 10 };

  it('counts code points up to 80', () => {
    expect(detailsCounter('')).toBe('0/80');
    expect(detailsCounter('🎵🎵')).toBe('2/80');
    expect(limitDetails('a'.repeat(90))).toBe('a'.repeat(80));
    expect(detailsCounter(limitDetails('🎵'.repeat(85)))).toBe('80/80');
  });

  it('keeps the sheet and the details when the server refuses, and closes on success', async () => {
    let status = 400;
    const bodies: unknown[] = [];
    server.use(
      http.post('*/api/songs/s1/flag', async ({ request }) => {
        bodies.push(await request.json());
        return status === 200
          ? HttpResponse.json({ flagId: 'f1' })
          : HttpResponse.json({ error: 'reason too <b>long</b>' }, { status });
      }),
    );
    const done = vi.fn();
    render(
      <FlaggedProvider>
        <ReportSheet song={song} onBack={() => {}} onDone={done} />
      </FlaggedProvider>,
    );
    fireEvent.change(screen.getByLabelText('Type'), { target: { value: 'audio_issue' } });
    fireEvent.change(screen.getByPlaceholderText('Optional details'), { target: { value: 'x'.repeat(85) } });
    expect(screen.getByText('80/80')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Submit report' }));
    expect(await screen.findByText('reason too <b>long</b>')).toBeTruthy();
    expect(done).not.toHaveBeenCalled();
    expect((screen.getByPlaceholderText('Optional details') as HTMLTextAreaElement).value).toBe('x'.repeat(80));
    expect(bodies[0]).toEqual({ flagType: 'audio_issue', reason: 'x'.repeat(80) });
    status = 200;
    fireEvent.click(screen.getByRole('button', { name: 'Submit report' }));
    await vi.waitFor(() => expect(done).toHaveBeenCalled());
  });
});
