import { act, renderHook } from '@testing-library/react';
import { http, HttpResponse } from 'msw';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { addBeforeAutoplay, insertNext } from '../../src/features/mobile/mobileQueue';
import { useMobileEngine } from '../../src/features/mobile/useMobileEngine';
import { useMobilePlayback } from '../../src/features/mobile/useMobilePlayback';
import type { PlaybackSession } from '../../src/features/sync/sessionTypes';
import type { SongItem } from '../../src/lib/types';
import { defaultState, FakeEventSource, FakeHub } from './fakeHub';
import { advance, alice } from './helpers';
import { withPlayerProviders } from './playerProviders';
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
const ids = (songs: SongItem[]) => songs.map((entry) => entry.id).join(' ');
const [A, B, C, D, X1, X2] = ['A', 'B', 'C', 'D', 'X1', 'X2'].map((id) => song(id));

describe('the phone queue insertions', () => {
  const queue = [A, B, X1, X2];
  const autoplay = new Set(['X1', 'X2']);
  it.each([
    { what: 'add C with A current', queueIndex: 0, apply: 'add', song: C, expected: 'A B C X1 X2' },
    { what: 'play D next with A current', queueIndex: 0, apply: 'next', song: D, expected: 'A D B X1 X2' },
    { what: 'add C with X1 current', queueIndex: 2, apply: 'add', song: C, expected: 'A B X1 C X2' },
    { what: 'play D next with X1 current', queueIndex: 2, apply: 'next', song: D, expected: 'A B X1 D X2' },
    { what: 'play B next keeps the other B', queueIndex: 0, apply: 'next', song: B, expected: 'A B B X1 X2' },
  ])('$what', ({ queueIndex, apply, song: added, expected }) => {
    const result = apply === 'add' ? addBeforeAutoplay(queue, queueIndex, added, autoplay) : insertNext(queue, queueIndex, added);
    expect(ids(result)).toBe(expected);
  });

  it('adds at the end without autoplay songs, and into an empty queue', () => {
    expect(ids(addBeforeAutoplay([A, B], 0, C, new Set()))).toBe('A B C');
    expect(ids(addBeforeAutoplay([], -1, C, new Set()))).toBe('C');
  });
});

let hub: FakeHub;

async function mount() {
  const rendered = renderHook(useMobilePlayback, { wrapper: withPlayerProviders() });
  await advance(50);
  await vi.waitFor(() => expect(rendered.result.current.sync.session).not.toBeNull());
  return rendered;
}

const stream = () => FakeEventSource.opened[FakeEventSource.opened.length - 1];
const snapshot = (revision: number, changes: Partial<PlaybackSession> = {}): PlaybackSession => ({
  userId: 'u1',
  revision,
  updatedAt: Math.floor(Date.now() / 1000),
  state: defaultState(),
  ...changes,
});

describe('the phone playback', () => {
  beforeEach(() => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'Date'] });
    vi.setSystemTime(new Date(1_700_000_000_000));
    hub = new FakeHub();
    FakeEventSource.hub = hub;
    FakeEventSource.opened = [];
    vi.stubGlobal('EventSource', FakeEventSource);
    server.use(
      http.get('*/api/auth/me', () => HttpResponse.json({ user: alice })),
      http.get('*/api/autoplay', () => HttpResponse.json({ songs: [X1, X2] })),
      http.get('*/api/user/preferences', () => HttpResponse.json({})),
      ...hub.handlers(),
    );
  });
  afterEach(() => {
    vi.useRealTimers();
    vi.unstubAllGlobals();
  });

  it('inserts before the songs autoplay appended, and forgets them when a list is played', async () => {
    const { result } = await mount();
    act(() => result.current.ops.playSong(A, [A, B]));
    await act(async () => {
      await result.current.ops.fetchMoreAutoplay();
    });
    expect(ids(result.current.state.queue)).toBe('A B X1 X2');
    act(() => result.current.ops.addToQueue(C));
    act(() => result.current.ops.playNext(D));
    expect(ids(result.current.state.queue)).toBe('A D B C X1 X2');

    act(() => result.current.ops.playSong(X1, [X1, X2]));
    act(() => result.current.ops.addToQueue(C));
    expect(ids(result.current.state.queue)).toBe('X1 X2 C');
  });

  it('forgets the autoplay songs when another device replaces the queue', async () => {
    const { result } = await mount();
    act(() => result.current.ops.playSong(A, [A, B]));
    await act(async () => {
      await result.current.ops.fetchMoreAutoplay();
    });
    const state = { ...defaultState(), queue: [A, X1, X2], queueIndex: 0 };
    act(() => stream().push(snapshot(50, { activeDeviceId: result.current.sync.deviceId, sourceDeviceId: 'phone', state })));
    act(() => result.current.ops.addToQueue(C));
    expect(ids(result.current.state.queue)).toBe('A X1 X2 C');
  });

  it('refuses an unplayable song', async () => {
    const { result } = await mount();
    act(() => result.current.ops.playSong(A, [A, B]));
    act(() => result.current.ops.addToQueue(song('U', { playable: false })));
    act(() => result.current.ops.playNext(song('U', { playable: false })));
    expect(ids(result.current.state.queue)).toBe('A B');
  });

  it('restarts the song on previous at the first entry', async () => {
    const { result } = await mount();
    act(() => result.current.ops.playSong(A, [A, B]));
    expect(result.current.restartSeek).toBeNull();
    act(() => result.current.ops.skipPrevious());
    expect(result.current.state.queueIndex).toBe(0);
    expect(result.current.state.currentSong?.id).toBe('A');
    expect(result.current.restartSeek).toBe(0);
    act(() => result.current.onRestartApplied());
    act(() => result.current.ops.playQueueIndex(1));
    act(() => result.current.ops.skipPrevious());
    expect(result.current.state.currentSong?.id).toBe('A');
    expect(result.current.restartSeek).toBeNull();
  });

  it('does nothing to the queue on a passive device', async () => {
    const { result } = await mount();
    hub.devices.set('phone', 'Mobile');
    const state = { ...defaultState(), queue: [A, B], queueIndex: 0, isPlaying: true, currentTime: 30, duration: 200 };
    act(() => void hub.apply({ deviceId: 'phone', deviceName: 'Mobile', command: 'sync', state }));
    await advance(10);
    expect(result.current.sync.isActive).toBe(false);
    hub.requests = [];
    act(() => {
      result.current.ops.addToQueue(C);
      result.current.ops.playNext(D);
      result.current.ops.toggleShuffle();
      result.current.ops.removeFromQueue(1);
      result.current.ops.reorderQueue(1, 0);
    });
    await advance(500);
    expect(ids(result.current.state.queue)).toBe('A B');
    expect(result.current.state.shuffle).toBe(false);
    expect(hub.requests).toEqual([]);
  });
});

describe('the phone engine on a passive device', () => {
  beforeEach(() => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'Date'] });
    vi.setSystemTime(new Date(1_700_000_000_000));
    hub = new FakeHub();
    FakeEventSource.hub = hub;
    FakeEventSource.opened = [];
    vi.stubGlobal('EventSource', FakeEventSource);
    server.use(
      http.get('*/api/auth/me', () => HttpResponse.json({ user: alice })),
      http.get('*/api/user/preferences', () => HttpResponse.json({})),
      ...hub.handlers(),
    );
  });
  afterEach(() => {
    Reflect.deleteProperty(navigator, 'mediaSession');
    vi.useRealTimers();
    vi.unstubAllGlobals();
  });

  it('shows the other device and turns lock-screen seeks and previous into commands', async () => {
    const handlers = new Map<string, ((details: Record<string, number>) => void) | null>();
    const session = {
      metadata: null as unknown,
      playbackState: 'none',
      setActionHandler: (action: string, handler: ((details: Record<string, number>) => void) | null) =>
        handlers.set(action, handler),
      setPositionState: () => {},
    };
    vi.stubGlobal('MediaMetadata', class {});
    Object.defineProperty(navigator, 'mediaSession', { value: session, configurable: true });
    const useBoth = () => {
      const playback = useMobilePlayback();
      return { playback, engine: useMobileEngine(playback) };
    };
    const { result } = renderHook(useBoth, { wrapper: withPlayerProviders() });
    await advance(50);
    await vi.waitFor(() => expect(result.current.playback.sync.session).not.toBeNull());
    hub.devices.set('desk', 'Desktop');
    const state = { ...defaultState(), currentSong: B, queue: [A, B], queueIndex: 1, isPlaying: true, currentTime: 2, duration: 200 };
    act(() => void hub.apply({ deviceId: 'desk', deviceName: 'Desktop', command: 'sync', state }));
    await advance(10);
    expect(result.current.engine.remote).toBe(true);
    expect(result.current.engine.currentSong?.id).toBe('B');
    expect(result.current.engine.isPlaying).toBe(true);
    expect(result.current.playback.sync.deviceLabel).toBe('Playing on Desktop');

    hub.requests = [];
    act(() => handlers.get('seekto')?.({ seekTime: 42 }));
    await advance(10);
    expect(hub.requests.map((request) => [request.command, request.position])).toEqual([['seek', 42]]);
    act(() => void hub.apply({ deviceId: 'desk', command: 'sync', ackCommandId: hub.session.pendingCommand?.id, state }));
    await advance(10);

    hub.requests = [];
    act(() => handlers.get('previoustrack')?.({}));
    await advance(10);
    expect(hub.requests.map((request) => request.command)).toEqual(['previous']);
  });
});
