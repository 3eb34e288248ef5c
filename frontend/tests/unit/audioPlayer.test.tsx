import { act, renderHook } from '@testing-library/react';
import { http, HttpResponse } from 'msw';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  brokeWhileAnswered,
  brokenTransferText,
  classifyAudioFailure,
  countBreak,
  goesOnAfterFailures,
  maxBrokenTransfers,
  type AudioProbe,
  type TransferBreaks,
} from '../../src/features/player/audioFailure';
import { AutoplayMode } from '../../src/features/player/playerStorage';
import { failurePauseMs, useAudioPlayer, type AudioPlayerOptions } from '../../src/features/player/useAudioPlayer';
import { useMediaSession } from '../../src/features/player/useMediaSession';
import type { SongItem } from '../../src/lib/types';
import { fakeAudio } from './fakeAudio';
import { advance } from './helpers';
import { server } from './server';

const song = (id: string, extra: Partial<SongItem> = {}): SongItem => ({
  id,
  title: `Song ${id}`,
  artist: 'Artist',
  album: 'Album',
  albumId: 'al',
  duration: 200,
  ...extra,
});

const preferences = {
  normalizationEnabled: true,
  normalizeVolume: true,
  boostQuietSongs: false,
  targetLufs: -14,
  listeningMode: 'default',
};

function options(extra: Partial<AudioPlayerOptions> = {}): AudioPlayerOptions {
  return {
    currentSong: song('a'),
    shouldBePlaying: true,
    songReloadToken: 0,
    onPlayPause: vi.fn(),
    playNext: vi.fn(),
    playPrevious: vi.fn(),
    autoplayValue: AutoplayMode.Disabled,
    preferences,
    listenSource: 'player',
    chainRef: { current: null },
    initPlayback: vi.fn(),
    ...extra,
  };
}

let listens: Record<string, unknown>[];

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'Date'] });
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  listens = [];
  server.use(
    http.post('*/api/listen', async ({ request }) => {
      listens.push((await request.json()) as Record<string, unknown>);
      return HttpResponse.json({ success: true });
    }),
  );
});

afterEach(() => {
  vi.useRealTimers();
});

function mount(initial: AudioPlayerOptions, audio = fakeAudio()) {
  const hook = renderHook((props: AudioPlayerOptions) => useAudioPlayer(props), { initialProps: initial });
  act(() => hook.result.current.registerAudioEl(audio.element));
  return { ...hook, audio };
}

describe('useAudioPlayer', () => {
  it('streams the song by its encoded id and plays 150 ms later', async () => {
    const { audio } = mount(options({ currentSong: song('a/b?') }));
    expect(audio.element.getAttribute('src')).toBe('/api/stream/a%2Fb%3F');
    expect(audio.element.play).not.toHaveBeenCalled();
    await advance(150);
    expect(audio.element.play).toHaveBeenCalledTimes(1);
  });

  it('a refused play makes the application show paused', async () => {
    const onPlayPause = vi.fn();
    const refused = fakeAudio(() => Promise.reject(new DOMException('blocked', 'NotAllowedError')));
    mount(options({ onPlayPause }), refused);
    await advance(200);
    expect(onPlayPause).toHaveBeenCalledTimes(1);
  });

  it('reports a RepeatSong loop once and restarts the song', async () => {
    const { audio } = mount(options({ autoplayValue: AutoplayMode.RepeatSong }));
    await advance(200);
    audio.at(199, 200);
    act(() => audio.end());
    await advance(50);
    expect(audio.element.currentTime).toBe(0);
    audio.at(50, 200);
    act(() => audio.end());
    await advance(50);
    expect(listens).toEqual([{ songId: 'a', durationMs: 200000, listenMs: 199000, source: 'player', listeningMode: 'default' }]);
  });

  it('a reload token starts a fresh tracker without a report; a switch reports the new one', async () => {
    const initial = options();
    const { audio, rerender } = mount(initial);
    await advance(200);
    audio.at(20, 200);
    rerender({ ...initial, songReloadToken: 1 });
    await advance(50);
    expect(listens).toEqual([]);
    audio.at(10, 200);
    rerender({ ...initial, songReloadToken: 1, currentSong: song('b') });
    await advance(50);
    expect(listens).toEqual([
      { songId: 'a', durationMs: 200000, listenMs: 10000, skipped: true, skipMs: 10000, source: 'player', listeningMode: 'default' },
    ]);
  });

  it('follows the element when it is paused from outside, not inside the ignore window', async () => {
    const onPlayPause = vi.fn();
    const { audio } = mount(options({ onPlayPause }));
    await advance(200);
    act(() => audio.element.dispatchEvent(new Event('pause')));
    expect(onPlayPause).not.toHaveBeenCalled();
    await advance(500);
    audio.element.pause();
    act(() => audio.element.dispatchEvent(new Event('pause')));
    expect(onPlayPause).toHaveBeenCalledTimes(1);
  });

  it.each([
    { mode: AutoplayMode.RepeatSong, withFlag: true, repeats: true },
    { mode: AutoplayMode.RepeatSong, withFlag: false, repeats: true },
    { mode: AutoplayMode.Disabled, withFlag: true, repeats: false },
    { mode: AutoplayMode.Enabled, withFlag: false, repeats: false },
  ])('the natural end in mode $mode (ended flag at the pause: $withFlag) is no pause', async ({ mode, withFlag, repeats }) => {
    const onPlayPause = vi.fn();
    const playNext = vi.fn();
    const { audio } = mount(options({ onPlayPause, playNext, autoplayValue: mode }));
    await advance(600);
    audio.at(199, 200);
    const playsBefore = vi.mocked(audio.element.play).mock.calls.length;
    act(() => audio.finish(withFlag));
    await advance(600);
    expect(onPlayPause).not.toHaveBeenCalled();
    expect(playNext).toHaveBeenCalledTimes(repeats ? 0 : 1);
    expect(vi.mocked(audio.element.play).mock.calls.length - playsBefore).toBe(repeats ? 1 : 0);
    if (repeats) expect(audio.element.currentTime).toBe(0);
  });

  it.each([
    { mode: AutoplayMode.Disabled, queueEntries: 3, goesOn: true },
    { mode: AutoplayMode.Enabled, queueEntries: 3, goesOn: true },
    { mode: AutoplayMode.Enabled, queueEntries: 1, goesOn: false },
    { mode: AutoplayMode.Disabled, queueEntries: 0, goesOn: true },
    { mode: AutoplayMode.RepeatSong, queueEntries: 3, goesOn: false },
  ])('a song that cannot be loaded in mode $mode of $queueEntries entries: its line, a pause, then next: $goesOn', async ({ mode, queueEntries, goesOn }) => {
    server.use(http.get('*/api/stream/:id', () => new HttpResponse('song not found', { status: 404 })));
    const onPlayPause = vi.fn();
    const playNext = vi.fn();
    const { audio, result } = mount(options({ onPlayPause, playNext, autoplayValue: mode, queueEntries }));
    await advance(200);
    act(() => audio.fail());
    await advance(1000);
    expect(result.current.loadFailure).toBe("This song's audio could not be loaded: song not found");
    expect([result.current.currentTime, result.current.duration]).toEqual([0, 200]);
    expect(playNext).not.toHaveBeenCalled();
    expect(onPlayPause).not.toHaveBeenCalled();
    await advance(2000);
    expect(playNext).toHaveBeenCalledTimes(goesOn ? 1 : 0);
    expect(onPlayPause).toHaveBeenCalledTimes(goesOn ? 0 : 1);
  });

  it('stops on the line once every entry failed in a row; a song that loads starts the count again', async () => {
    server.use(http.get('*/api/stream/:id', () => new HttpResponse('song not found', { status: 404 })));
    const onPlayPause = vi.fn();
    const playNext = vi.fn();
    const { audio, rerender } = mount(options({ onPlayPause, playNext, autoplayValue: AutoplayMode.Enabled, queueEntries: 2 }));
    const failSong = async (id: string) => {
      rerender(options({ currentSong: song(id), onPlayPause, playNext, autoplayValue: AutoplayMode.Enabled, queueEntries: 2 }));
      await advance(200);
      act(() => audio.fail());
      await advance(3000);
    };
    await failSong('a');
    act(() => audio.load());
    await failSong('b');
    expect(playNext).toHaveBeenCalledTimes(2);
    await failSong('a');
    expect(playNext).toHaveBeenCalledTimes(2);
    expect(onPlayPause).toHaveBeenCalledTimes(1);
  });

  it('publishes no time or length of the last song once a new one is loading', async () => {
    const { audio, result, rerender } = mount(options());
    await advance(200);
    act(() => audio.at(42, 200));
    expect([result.current.currentTime, result.current.duration, result.current.timeSongId]).toEqual([42, 200, 'a']);
    rerender(options({ currentSong: song('b') }));
    expect([result.current.currentTime, result.current.duration, result.current.timeSongId]).toEqual([0, 0, 'b']);
  });

  it.each([
    [4, 'restarts'],
    [2, 'goes back'],
  ])('previous at %d s of a 10 s song %s', async (seconds, outcome) => {
    const playPrevious = vi.fn();
    const { audio, result } = mount(options({ playPrevious }));
    audio.at(seconds, 10);
    act(() => result.current.onPrevious());
    expect(playPrevious).toHaveBeenCalledTimes(outcome === 'restarts' ? 0 : 1);
    expect(audio.element.currentTime).toBe(outcome === 'restarts' ? 0 : seconds);
  });

  it('computes the loudness multiplier only with both switches on', () => {
    const loud = song('a', { lufsIntegrated: -6 });
    const { result, rerender } = mount(options({ currentSong: loud }));
    expect(result.current.normalizationMultiplier).toBeCloseTo(0.398, 3);
    rerender(options({ currentSong: loud, preferences: { ...preferences, normalizeVolume: false } }));
    expect(result.current.normalizationMultiplier).toBe(1);
  });

  it('stops and empties the element while another device plays', async () => {
    const initial = options();
    const { audio, rerender, result } = mount(initial);
    await advance(200);
    audio.at(30, 200);
    rerender({ ...initial, playbackEnabled: false });
    expect(audio.element.pause).toHaveBeenCalled();
    expect(audio.element.hasAttribute('src')).toBe(false);
    expect(result.current.currentTime).toBe(0);
  });
});

describe('useMediaSession', () => {
  it('sets the artwork, the position and the handlers', () => {
    const handlers = new Map<string, ((details: Record<string, number>) => void) | null>();
    const positions: MediaPositionState[] = [];
    const session = {
      metadata: null as unknown,
      playbackState: 'none',
      setActionHandler: (action: string, handler: ((details: Record<string, number>) => void) | null) =>
        handlers.set(action, handler),
      setPositionState: (state: MediaPositionState) => positions.push(state),
    };
    vi.stubGlobal('MediaMetadata', class {
      constructor(public init: MediaMetadataInit) {}
    });
    Object.defineProperty(navigator, 'mediaSession', { value: session, configurable: true });
    const onSeek = vi.fn();
    const onPrevious = vi.fn();
    const { unmount } = renderHook(() =>
      useMediaSession({
        currentSong: song('a', { coverUrl: '/api/cover/a' }),
        isPlaying: true,
        currentTime: 7,
        duration: 120,
        onPlay: vi.fn(),
        onPause: vi.fn(),
        onNext: vi.fn(),
        onPrevious,
        onSeek,
      }),
    );
    const init = (session.metadata as { init: MediaMetadataInit }).init;
    expect(init.artwork).toHaveLength(6);
    expect(init.artwork?.[0]).toEqual({ src: `${window.location.origin}/api/cover/a`, sizes: '96x96', type: 'image/jpeg' });
    expect(positions.at(-1)).toEqual({ duration: 120, position: 7, playbackRate: 1 });
    handlers.get('seekforward')?.({});
    expect(onSeek).toHaveBeenLastCalledWith(17);
    handlers.get('seekto')?.({ seekTime: 500 });
    expect(onSeek).toHaveBeenLastCalledWith(120);
    handlers.get('previoustrack')?.({});
    expect(onSeek).toHaveBeenLastCalledWith(0);
    expect(onPrevious).not.toHaveBeenCalled();
    unmount();
    expect(handlers.get('play')).toBeNull();
    Reflect.deleteProperty(navigator, 'mediaSession');
    vi.unstubAllGlobals();
  });
});

describe('what counts as a failed song', () => {
  const answered = (status: number, body = ''): AudioProbe => ({ status, body });
  it.each([
    { what: 'the server says the audio is gone', probe: answered(404, 'song not found'), code: 4, kind: 'gone' },
    { what: 'another final refusal', probe: answered(403), code: 4, kind: 'gone' },
    { what: 'sent, but the browser cannot decode it', probe: answered(206), code: 3, kind: 'undecodable' },
    { what: 'sent, in a format the browser does not take', probe: answered(206), code: 4, kind: 'undecodable' },
    { what: 'sent, but the transfer broke', probe: answered(206), code: 2, kind: 'unreachable' },
    { what: 'no answer at all', probe: { unreachable: true } as AudioProbe, code: 4, kind: 'unreachable' },
    { what: 'a busy server', probe: answered(503), code: 4, kind: 'unreachable' },
    { what: 'an ended sign-in', probe: answered(401, '{"error":"unauthorized"}'), code: 4, kind: 'signedOut' },
  ])('$what: $kind', ({ probe, code, kind }) => {
    expect(classifyAudioFailure(probe, code)).toBe(kind);
  });
});

describe('the breaks of a song\'s transfers', () => {
  const answered = (status: number): AudioProbe => ({ status, body: '' });
  it.each([
    { what: 'broken while the server answers', probe: answered(206), code: 2, counts: true },
    { what: 'aborted while the server answers', probe: answered(200), code: 1, counts: true },
    { what: 'broken with no answer at all', probe: { unreachable: true } as AudioProbe, code: 2, counts: false },
    { what: 'broken while the server is busy', probe: answered(503), code: 2, counts: false },
    { what: 'sent, but undecodable', probe: answered(206), code: 3, counts: false },
  ])('$what: counts $counts', ({ probe, code, counts }) => {
    expect(brokeWhileAnswered(probe, code)).toBe(counts);
  });

  it.each([
    { what: 'at the same place', at: [0, 0, 0], count: 3 },
    { what: 'a little further each time', at: [40, 44, 48], count: 3 },
    { what: 'each further than the last by more than 10 s', at: [0, 30, 60], count: 1 },
    { what: 'further once, then at that place again', at: [0, 30, 30], count: 2 },
    { what: 'back before a later break', at: [60, 0, 10], count: 3 },
  ])('breaks $what count $count', ({ at, count }) => {
    let breaks: TransferBreaks | null = null;
    for (const position of at) breaks = countBreak(breaks, position);
    expect(breaks?.count).toBe(count);
  });
});

describe('a song whose transfers keep breaking while the server answers', () => {
  beforeEach(() => server.use(http.get('*/api/stream/:id', () => new HttpResponse(null, { status: 206 }))));

  // The transfer breaks at `position`; the player asks the server, which answers.
  async function breakAt(audio: ReturnType<typeof fakeAudio>, position: number) {
    act(() => audio.at(position, 200));
    act(() => audio.fail(2));
    await advance(4000);
  }

  it('fails once it keeps breaking where it broke before, says so, and the player goes on', async () => {
    const onPlayPause = vi.fn();
    const playNext = vi.fn();
    const { audio, result } = mount(options({ onPlayPause, playNext }));
    await advance(200);
    // Breaks that each get further into the song are a link that comes and
    // goes: the song is loaded again every time.
    for (const position of [0, 30, 60]) {
      act(() => audio.load());
      const loads = vi.mocked(audio.element.load).mock.calls.length;
      await breakAt(audio, position);
      expect(vi.mocked(audio.element.load).mock.calls.length).toBe(loads + 1);
      expect(result.current.loadFailure).toBeNull();
    }
    // Then it breaks at the same place again.
    for (let i = 1; i < maxBrokenTransfers; i++) {
      act(() => audio.load());
      await breakAt(audio, 60);
    }
    expect(result.current.loadFailure).toBe(brokenTransferText);
    const loads = vi.mocked(audio.element.load).mock.calls.length;
    await advance(failurePauseMs);
    expect(playNext).toHaveBeenCalledTimes(1);
    expect(onPlayPause).not.toHaveBeenCalled();
    // Ten minutes later it has not asked for the song again.
    await advance(600_000);
    expect(vi.mocked(audio.element.load).mock.calls.length).toBe(loads);
  });

  it('counts toward the stop rule, though each song loaded before its transfers broke', async () => {
    const onPlayPause = vi.fn();
    const playNext = vi.fn();
    const props = (id: string) => options({ currentSong: song(id), onPlayPause, playNext });
    const { audio, rerender } = mount(props('a'));
    for (const id of ['a', 'b', 'c', 'd', 'e']) {
      rerender(props(id));
      await advance(200);
      for (let i = 0; i < maxBrokenTransfers; i++) {
        act(() => audio.load());
        await breakAt(audio, 0);
      }
      await advance(failurePauseMs);
    }
    expect(playNext).toHaveBeenCalledTimes(4);
    expect(onPlayPause).toHaveBeenCalledTimes(1);
  });
});

describe('the stop rule after failures in a row', () => {
  it.each([
    { mode: AutoplayMode.Disabled, queueEntries: 3, failures: 4, goesOn: true },
    { mode: AutoplayMode.Disabled, queueEntries: 3, failures: 5, goesOn: false },
    { mode: AutoplayMode.Disabled, queueEntries: 5000, failures: 5, goesOn: false },
    { mode: AutoplayMode.Enabled, queueEntries: 3, failures: 2, goesOn: true },
    { mode: AutoplayMode.Enabled, queueEntries: 3, failures: 3, goesOn: false },
    { mode: AutoplayMode.Enabled, queueEntries: 5000, failures: 5, goesOn: false },
    { mode: AutoplayMode.RepeatSong, queueEntries: 3, failures: 1, goesOn: false },
  ])('mode $mode, $queueEntries entries, $failures failed: goes on $goesOn', ({ mode, queueEntries, failures, goesOn }) => {
    expect(goesOnAfterFailures(failures, queueEntries, mode)).toBe(goesOn);
  });
});

describe('a player whose server cannot be reached', () => {
  it('fails no song: it waits, then loads the same song again from where it was', async () => {
    server.use(http.get('*/api/stream/:id', () => HttpResponse.error()));
    const onPlayPause = vi.fn();
    const playNext = vi.fn();
    const { audio, result } = mount(options({ onPlayPause, playNext }));
    await advance(200);
    act(() => audio.at(42, 200));
    act(() => audio.fail());
    await advance(20_000);
    expect(result.current.loadFailure).toBeNull();
    expect(result.current.waitingForServer).toBe(true);
    expect(playNext).not.toHaveBeenCalled();
    expect(onPlayPause).not.toHaveBeenCalled();
    const loads = vi.mocked(audio.element.load).mock.calls.length;
    server.use(http.get('*/api/stream/:id', () => new HttpResponse(null, { status: 206 })));
    await advance(3500);
    expect(vi.mocked(audio.element.load).mock.calls.length).toBe(loads + 1);
    expect(audio.element.getAttribute('src')).toBe('/api/stream/a');
    act(() => audio.metadata());
    expect(audio.element.currentTime).toBe(42);
    act(() => audio.load());
    expect(result.current.waitingForServer).toBe(false);
    expect(vi.mocked(audio.element.play).mock.calls.length).toBeGreaterThan(1);
  });

  it('a song chosen while the player waits is the one loaded once the server is back', async () => {
    server.use(http.get('*/api/stream/:id', () => HttpResponse.error()));
    const { audio, rerender } = mount(options());
    await advance(200);
    act(() => audio.fail());
    await advance(1000);
    rerender(options({ currentSong: song('b') }));
    await advance(200);
    act(() => audio.fail());
    await advance(10_000);
    server.use(http.get('*/api/stream/:id', () => new HttpResponse(null, { status: 206 })));
    const loads = vi.mocked(audio.element.load).mock.calls.length;
    await advance(3500);
    expect(vi.mocked(audio.element.load).mock.calls.length).toBe(loads + 1);
    expect(audio.element.getAttribute('src')).toBe('/api/stream/b');
  });

  describe('a reload that fails again', () => {
    const back = () => server.use(http.get('*/api/stream/:id', () => new HttpResponse(null, { status: 206 })));
    const gone = () => server.use(http.get('*/api/stream/:id', () => HttpResponse.error()));
    // Song a fails at 42 s, the server is back, and its reload fails too (a
    // load starts the element at 0 again).
    async function reloadFailedAgain() {
      gone();
      const mounted = mount(options());
      await advance(200);
      act(() => mounted.audio.at(42, 200));
      act(() => mounted.audio.fail());
      await advance(1000);
      back();
      await advance(3500);
      gone();
      act(() => mounted.audio.at(0, 200));
      act(() => mounted.audio.fail());
      await advance(1000);
      return mounted;
    }

    it('keeps where the song was for the next reload', async () => {
      const { audio } = await reloadFailedAgain();
      back();
      await advance(3500);
      act(() => audio.metadata());
      expect(audio.element.currentTime).toBe(42);
    });

    it('moves no song chosen after it to where the failed one was', async () => {
      const { audio, rerender } = await reloadFailedAgain();
      rerender(options({ currentSong: song('b') }));
      act(() => audio.at(0, 200));
      act(() => audio.metadata());
      expect(audio.element.currentTime).toBe(0);
    });
  });

  it('Play on a song that failed loads it again', async () => {
    server.use(http.get('*/api/stream/:id', () => new HttpResponse('song not found', { status: 404 })));
    const onPlayPause = vi.fn();
    const same = { currentSong: song('a'), onPlayPause, autoplayValue: AutoplayMode.RepeatSong };
    const { audio, result, rerender } = mount(options(same));
    await advance(200);
    act(() => audio.fail());
    await advance(3000);
    expect(onPlayPause).toHaveBeenCalledTimes(1);
    expect(result.current.loadFailure).toMatch(/could not be loaded/);
    rerender(options({ ...same, shouldBePlaying: false }));
    const loads = vi.mocked(audio.element.load).mock.calls.length;
    rerender(options({ ...same, shouldBePlaying: true }));
    expect(vi.mocked(audio.element.load).mock.calls.length).toBe(loads + 1);
    expect(result.current.loadFailure).toBeNull();
  });
});
