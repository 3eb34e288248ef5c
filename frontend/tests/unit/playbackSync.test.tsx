import { act, renderHook } from '@testing-library/react';
import { delay, http, HttpResponse } from 'msw';
import type { ReactNode } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { AutoplayMode } from '../../src/features/player/playerStorage';
import { useAuth } from '../../src/features/auth/AuthProvider';
import { usePlaybackController } from '../../src/features/player/usePlaybackController';
import { beatTransitMs, forcedSyncPeriodMs, hubSilenceLimitMs } from '../../src/features/sync/usePlaybackSync';
import { PlaybackSessionProvider, usePlaybackSession } from '../../src/features/sync/PlaybackSessionProvider';
import type { PlaybackSession } from '../../src/features/sync/sessionTypes';
import { deviceLabel, estimateRemoteTime, stateSignature } from '../../src/features/sync/syncRules';
import type { SongItem } from '../../src/lib/types';
import { defaultState, FakeEventSource, FakeHub } from './fakeHub';
import { advance, alice, testQueryClient, withAuth } from './helpers';
import { server } from './server';
import { noteAuthorized, signInLapse } from '../../src/lib/session/signInLapse';
import { noteReached } from '../../src/lib/offline/reachability';

const song = (id: string): SongItem => ({ id, title: `Song ${id}`, artist: 'Artist', album: 'Album', albumId: 'al', duration: 200 });
const ids = (songs: SongItem[]) => songs.map((entry) => entry.id).join('');

let hub: FakeHub;

function wrapper() {
  const Auth = withAuth(testQueryClient());
  return function Wrapper({ children }: { children: ReactNode }) {
    return (
      <Auth>
        <PlaybackSessionProvider>{children}</PlaybackSessionProvider>
      </Auth>
    );
  };
}

const useBoth = () => ({ controller: usePlaybackController(), session: usePlaybackSession() });

async function mount() {
  const rendered = renderHook(useBoth, { wrapper: wrapper() });
  await advance(50);
  await vi.waitFor(() => expect(rendered.result.current.session.session).not.toBeNull());
  return rendered;
}

const stream = () => FakeEventSource.opened[FakeEventSource.opened.length - 1];
const commands = () => hub.requests.map((request) => request.command);
// The commands that carry something: a bare "sync" is the heartbeat.
const stateCommands = () =>
  hub.requests.filter((request) => request.command !== 'sync' || request.state).map((request) => request.command);

function snapshot(revision: number, changes: Partial<PlaybackSession> = {}): PlaybackSession {
  return { userId: 'u1', revision, updatedAt: Math.floor(Date.now() / 1000), state: defaultState(), ...changes };
}

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'Date'] });
  vi.setSystemTime(new Date(1_700_000_000_000));
  hub = new FakeHub();
  FakeEventSource.hub = hub;
  FakeEventSource.opened = [];
  vi.stubGlobal('EventSource', FakeEventSource);
  server.use(
    http.get('*/api/auth/me', () => HttpResponse.json({ user: alice })),
    http.get('*/api/autoplay', () => HttpResponse.json({ songs: [] })),
    ...hub.handlers(),
  );
});

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe('the playback session stream', () => {
  it('opens with the device, keeps the newest revision and ignores unparsable frames', async () => {
    const { result } = await mount();
    expect(stream().url.searchParams.get('deviceId')).toBe(result.current.session.deviceId);
    expect(stream().url.searchParams.get('deviceName')).toBe('Desktop');
    expect(stream().withCredentials).toBe(true);
    const state = { ...defaultState(), queue: [song('a'), song('b')], queueIndex: 1, isPlaying: true };
    act(() => stream().push(snapshot(9, { activeDeviceId: 'phone', sourceDeviceId: 'phone', state })));
    act(() => stream().push(snapshot(8, { activeDeviceId: 'phone', sourceDeviceId: 'phone' })));
    act(() => stream().pushText('not json'));
    expect(result.current.session.session?.revision).toBe(9);
    expect(ids(result.current.controller.state.queue)).toBe('ab');
    expect(result.current.controller.state.currentSong?.id).toBe('b');
    expect(result.current.controller.sync.deviceLabel).toBe('Playing on another device');
  });

  it('reconnects after 1.2 s and then applies the restarted server from revision 1', async () => {
    const { result } = await mount();
    act(() => stream().push(snapshot(9, { activeDeviceId: 'phone', sourceDeviceId: 'phone' })));
    const before = FakeEventSource.opened.length;
    act(() => stream().fail());
    await advance(1100);
    expect(FakeEventSource.opened.length).toBe(before);
    await advance(200);
    expect(FakeEventSource.opened.length).toBe(before + 1);
    const state = { ...defaultState(), queue: [song('x')], queueIndex: 0 };
    act(() => stream().push(snapshot(1, { activeDeviceId: 'phone', sourceDeviceId: 'phone', state })));
    expect(result.current.session.session?.revision).toBe(1);
    expect(result.current.controller.state.currentSong?.id).toBe('x');
  });
});

describe('a reloaded tab', () => {
  it('takes up what the session says it played, paused, once, before it has sent anything', async () => {
    const { result } = await mount();
    const me = result.current.session.deviceId;
    const state = { ...defaultState(), queue: [song('z'), song('y')], queueIndex: 0, currentSong: song('z'), isPlaying: true, currentTime: 42, duration: 200 };
    act(() => stream().push(snapshot(5, { activeDeviceId: me, sourceDeviceId: me, state })));
    expect(ids(result.current.controller.state.queue)).toBe('zy');
    expect(result.current.controller.state.currentSong?.id).toBe('z');
    expect(result.current.controller.sync.forceSeekTo).toBe(42);
    expect(result.current.controller.sync.forceSeekSongId).toBe('z');
    // Paused, with the control kept, and the session told so.
    expect(result.current.controller.state.isPlaying).toBe(false);
    expect(result.current.controller.sync.isActive).toBe(true);
    await advance(100);
    const told = hub.requests.filter((request) => request.command === 'sync').at(-1)?.state;
    expect([told?.currentSong?.id, told?.isPlaying, told?.currentTime]).toEqual(['z', false, 42]);
    // Later echoes of its own state change nothing, as before.
    act(() => stream().push(snapshot(6, { activeDeviceId: me, sourceDeviceId: me, state: { ...state, queue: [song('q')] } })));
    expect(ids(result.current.controller.state.queue)).toBe('zy');
  });

  it('keeps its own queue when its own command came first', async () => {
    const { result } = await mount();
    act(() => result.current.controller.ops.playSong(song('a'), [song('a'), song('b')]));
    await advance(1000);
    const me = result.current.session.deviceId;
    const revision = result.current.session.session?.revision ?? 0;
    act(() => stream().push(snapshot(revision + 1, { activeDeviceId: me, sourceDeviceId: me, state: { ...defaultState(), queue: [song('z')], queueIndex: 0 } })));
    expect(ids(result.current.controller.state.queue)).toBe('ab');
  });
});

describe('publishing as the active device', () => {
  async function activeWithPhone() {
    const rendered = await mount();
    hub.devices.set('phone', 'Mobile');
    act(() => rendered.result.current.controller.ops.playSong(song('a'), [song('a'), song('b')]));
    await advance(1000);
    hub.requests = [];
    return rendered;
  }

  it('ignores its own echo', async () => {
    const { result } = await activeWithPhone();
    const me = result.current.session.deviceId;
    const revision = result.current.session.session?.revision ?? 0;
    act(() =>
      stream().push(
        snapshot(revision + 1, { activeDeviceId: me, sourceDeviceId: me, state: { ...defaultState(), queue: [song('z')], queueIndex: 0 } }),
      ),
    );
    expect(ids(result.current.controller.state.queue)).toBe('ab');
  });

  it('sends the new song with its own start and length while the player still reports the last one', async () => {
    const { result } = await activeWithPhone();
    const report = (songId: string, currentTime: number, duration: number) =>
      act(() => result.current.controller.sync.onAudioStateChange({ currentTime, duration, volume: 0.7, muted: false, songId }));
    report('a', 50, 123);
    act(() => result.current.controller.ops.skipNext());
    await advance(300);
    const sent = hub.requests.filter((request) => request.command === 'sync').at(-1)?.state;
    expect([sent?.currentSong?.id, sent?.currentTime, sent?.duration]).toEqual(['b', 0, 200]);
    hub.requests = [];
    report('b', 3, 180);
    act(() => result.current.controller.sync.syncNow({ force: true }));
    await advance(10);
    const later = hub.requests.at(-1)?.state;
    expect([later?.currentSong?.id, later?.currentTime, later?.duration]).toEqual(['b', 3, 180]);
  });

  it('sends a volume change of 0.502 after 120 ms but not one of 0.5004', async () => {
    const { result } = await activeWithPhone();
    const report = (volume: number) =>
      act(() => result.current.controller.sync.onAudioStateChange({ currentTime: 1, duration: 200, volume, muted: false }));
    report(0.5);
    await advance(500);
    hub.requests = [];
    report(0.5004);
    await advance(500);
    expect(commands()).toEqual([]);
    report(0.502);
    await advance(100);
    expect(commands()).toEqual([]);
    await advance(40);
    expect(commands()).toEqual(['sync']);
    expect(hub.requests[0].state?.volume).toBe(0.502);
  });

  it('runs a command of another device once, even when two snapshots carry it, and acknowledges it', async () => {
    const { result } = await activeWithPhone();
    expect(result.current.controller.state.queueIndex).toBe(0);
    act(() => void hub.apply({ deviceId: 'phone', command: 'next' }));
    act(() => stream().push(hub.snapshot()));
    // A device joining makes the hub send the same revision again.
    hub.devices.set('tablet', 'Mobile');
    const again = hub.snapshot();
    act(() => stream().push(again));
    await advance(100);
    expect(result.current.controller.state.queueIndex).toBe(1);
    await advance(100);
    expect(result.current.controller.state.queueIndex).toBe(1);
    const acks = hub.requests.filter((request) => request.ackCommandId);
    expect(acks.length).toBeGreaterThanOrEqual(1);
    expect(acks[0].state?.currentSong?.id).toBe('b');
    expect(hub.session.pendingCommand).toBeUndefined();
  });

  it('sends a forced sync every 6 s while playing, also alone', async () => {
    const { result } = await mount();
    act(() => result.current.controller.ops.playSong(song('a'), [song('a')]));
    await advance(1000);
    hub.requests = [];
    await advance(6000);
    expect(stateCommands()).toEqual(['sync']);
    act(() => result.current.controller.ops.togglePlayPause());
    await advance(13000);
    expect(stateCommands()).toEqual(['sync', 'pause']);
  });
});

describe('a passive device', () => {
  async function passive(state = { ...defaultState(), queue: [song('a'), song('b')], queueIndex: 0, isPlaying: true, currentTime: 30, duration: 200 }) {
    const rendered = await mount();
    hub.devices.set('phone', 'Mobile');
    act(() => void hub.apply({ deviceId: 'phone', deviceName: 'Mobile', command: 'sync', state }));
    await advance(10);
    hub.requests = [];
    return rendered;
  }

  it('waits with disabled controls until the active device has acknowledged', async () => {
    const { result } = await passive();
    expect(result.current.controller.sync.remoteMode).toBe(true);
    expect(result.current.controller.sync.deviceLabel).toBe('Playing on Mobile');
    act(() => result.current.controller.ops.togglePlayPause());
    await advance(10);
    expect(hub.session.pendingCommand?.command).toBe('pause');
    expect(result.current.controller.sync.controlsDisabled).toBe(true);
    act(() => result.current.controller.ops.skipNext());
    await advance(10);
    expect(commands()).toEqual(['pause']);
    act(() => void hub.apply({ deviceId: 'phone', command: 'sync', ackCommandId: hub.session.pendingCommand?.id, state: { ...hub.session.state, isPlaying: false } }));
    await advance(10);
    expect(result.current.controller.sync.controlsDisabled).toBe(false);
  });

  it('gives up waiting after 30 s and at once when the command fails', async () => {
    const { result } = await passive();
    act(() => result.current.controller.ops.togglePlayPause());
    await advance(29_000);
    expect(result.current.controller.sync.waiting).toBe(true);
    await advance(1_100);
    expect(result.current.controller.sync.waiting).toBe(false);
    server.use(http.post('*/api/playback/commands', () => HttpResponse.json({ error: 'down' }, { status: 500 })));
    act(() => result.current.controller.ops.skipNext());
    await advance(50);
    expect(result.current.controller.sync.waiting).toBe(false);
    expect(result.current.controller.state.queueIndex).toBe(0);
  });

  it('takes playback over with a transfer, then a sync, at the estimated position', async () => {
    const { result } = await passive();
    await advance(5000);
    await act(async () => {
      await result.current.controller.sync.takeOverPlayback();
    });
    await advance(10);
    expect(commands()).toEqual(['transfer', 'sync']);
    expect(Math.abs((hub.requests[0].state?.currentTime ?? 0) - 35)).toBeLessThan(0.2);
    expect(hub.session.activeDeviceId).toBe(result.current.session.deviceId);
    expect(result.current.controller.sync.remoteMode).toBe(false);
    expect(result.current.controller.state.isPlaying).toBe(true);
    expect(Math.abs((result.current.controller.sync.forceSeekTo ?? 0) - 35)).toBeLessThan(0.2);
  });

  it('shows a song the hub moved to with its own length, not the one carried over from the last song', async () => {
    const { result } = await passive();
    const b = { ...song('b'), duration: 95 };
    let revision = hub.session.revision;
    const push = (currentSong: SongItem, duration: number, queueIndex: number) =>
      act(() =>
        stream().push(
          snapshot((revision += 1), {
            activeDeviceId: 'phone',
            sourceDeviceId: 'phone',
            devices: [{ id: 'phone', name: 'Mobile', lastSeen: 0 }],
            state: { ...hub.session.state, currentSong, queueIndex, queue: [song('a'), b], currentTime: 0, duration },
          }),
        ),
      );
    push(song('a'), 180, 0);
    expect(result.current.controller.sync.remoteDuration).toBe(180);
    push(b, 180, 1);
    expect(result.current.controller.sync.remoteDuration).toBe(95);
    push(b, 180, 1);
    expect(result.current.controller.sync.remoteDuration).toBe(95);
    push(b, 96.5, 1);
    expect(result.current.controller.sync.remoteDuration).toBe(96.5);
  });

  it('keeps a song picked while its "Play Here" is on the way, without the taken position', async () => {
    const { result } = await passive();
    // The hub answers the transfer late, but names this device active on the stream at once.
    server.use(
      http.post('*/api/playback/commands', async ({ request }) => {
        const body = (await request.json()) as Parameters<FakeHub['apply']>[0];
        const snap = hub.apply(body);
        if (body.command === 'transfer') {
          stream().push(snap);
          await delay(800);
        }
        return HttpResponse.json(snap);
      }),
    );
    let takeOver: Promise<void> = Promise.resolve();
    act(() => {
      takeOver = result.current.controller.sync.takeOverPlayback();
    });
    await advance(100);
    expect(result.current.controller.sync.isActive).toBe(true);
    const picked = { ...song('c'), title: 'Picked' };
    act(() => result.current.controller.ops.playSong(picked, [picked]));
    await advance(1000);
    await act(async () => {
      await takeOver;
    });
    expect(result.current.controller.state.currentSong?.id).toBe('c');
    expect(result.current.controller.sync.forceSeekTo).toBeNull();
  });

  // What the hub does when the playing device has left: nobody plays, and a
  // command parked for that device goes with it.
  const releaseRole = () =>
    act(() => {
      const { activeDeviceId: _active, sourceDeviceId: _source, pendingCommand: _pending, ...rest } = hub.session;
      hub.session = { ...rest, revision: hub.session.revision + 1, state: { ...hub.session.state, isPlaying: false } };
      hub.publish();
    });

  it.each([
    ['picked before the hub let the role go', true],
    ['picked after', false],
  ])('plays a song here once the playing device is gone: %s', async (_name, pickedFirst) => {
    const { result } = await passive();
    const picked = song('c');
    if (pickedFirst) {
      act(() => result.current.controller.ops.playSong(picked, [picked]));
      await advance(10);
      expect(hub.session.pendingCommand?.command).toBe('play');
      expect(result.current.controller.sync.waiting).toBe(true);
    }
    releaseRole();
    await advance(10);
    if (!pickedFirst) {
      act(() => result.current.controller.ops.playSong(picked, [picked]));
      await advance(10);
    }
    expect(result.current.controller.sync.waiting).toBe(false);
    expect(result.current.controller.sync.remoteMode).toBe(false);
    expect(result.current.controller.state.currentSong?.id).toBe('c');
    expect(result.current.controller.state.isPlaying).toBe(true);
    expect(hub.session.activeDeviceId).toBe(result.current.session.deviceId);
    expect(hub.session.state.currentSong?.id).toBe('c');
    expect(hub.session.state.isPlaying).toBe(true);
  });

  it('starts no sound of its own when the active role is released', async () => {
    const { result } = await passive();
    act(() => stream().push(snapshot(hub.session.revision + 1, { state: { ...hub.session.state, isPlaying: false } })));
    act(() => stream().push(snapshot(0)));
    await advance(500);
    expect(result.current.controller.state.isPlaying).toBe(false);
    expect(commands()).toEqual([]);
  });
});

describe('sync rules', () => {
  const now = 1_000_000_000;
  const remote = (updatedSecondsAgo: number) =>
    snapshot(3, {
      activeDeviceId: 'phone',
      devices: [{ id: 'phone', name: 'Mobile', lastSeen: 0 }],
      updatedAt: now / 1000 - updatedSecondsAgo,
      state: { ...defaultState(), isPlaying: true, currentTime: 30, duration: 200 },
    });

  it.each([
    [5, 35, 'Playing on Mobile'],
    [25, 30, 'Playing on Mobile (connection lost)'],
  ])('a remote state at 30 s updated %d s ago shows %d s', (ago, shown, label) => {
    const session = remote(ago);
    expect(estimateRemoteTime(session, now)).toBe(shown);
    expect(deviceLabel(session, 'me', ago > 20)).toBe(label);
  });

  it('builds the state signature from whole seconds and rounded volume', () => {
    const state = { ...defaultState(), currentSong: song('a'), queue: [song('a'), song('b')], queueIndex: 0, listenSource: 'search', currentTime: 12.9, duration: 200.04, volume: 0.5004 };
    expect(stateSignature(state)).toBe('a|0|a,b|0|search|0|0|12|2000|500|0');
  });
});

describe('queue operations', () => {
  async function activeQueue(queue: SongItem[], index: number, autoplay: AutoplayMode) {
    const rendered = await mount();
    act(() => {
      rendered.result.current.controller.store.update({ queue, queueIndex: index, currentSong: queue[index] ?? null, autoplay, isPlaying: true });
    });
    return rendered;
  }

  it.each([
    ['Enabled wraps to the start', AutoplayMode.Enabled, ['a', 'b'], 1, 0, 0],
    ['Enabled restarts a one-song queue', AutoplayMode.Enabled, ['a'], 0, 0, 1],
    ['RepeatSong does nothing', AutoplayMode.RepeatSong, ['a', 'b'], 1, 1, 0],
  ])('at the end of the queue %s', async (_name, mode, queue, index, expectedIndex, reloads) => {
    const { result } = await activeQueue(queue.map(song), index, mode);
    await act(async () => {
      await result.current.controller.ops.advanceQueue();
    });
    expect(result.current.controller.state.queueIndex).toBe(expectedIndex);
    expect(result.current.controller.state.songReloadToken).toBe(reloads);
  });

  it('Disabled fetches autoplay songs without the queued ones and plays the first new one', async () => {
    const asked: URL[] = [];
    server.use(
      http.get('*/api/autoplay', ({ request }) => {
        asked.push(new URL(request.url));
        return HttpResponse.json({ songs: [song('x'), song('y')] });
      }),
    );
    const { result } = await activeQueue(['a', 'b'].map(song), 1, AutoplayMode.Disabled);
    await act(async () => {
      await result.current.controller.ops.advanceQueue();
    });
    expect(asked).toHaveLength(1);
    expect(asked[0].searchParams.get('exclude')).toBe('a,b');
    expect(asked[0].searchParams.get('count')).toBe('10');
    expect(asked[0].searchParams.get('artist')).toBe('Artist');
    expect(ids(result.current.controller.state.queue)).toBe('abxy');
    expect(result.current.controller.state.queueIndex).toBe(2);
    expect(result.current.controller.state.currentSong?.id).toBe('x');
  });

  it('Disabled stops at the end when the autoplay request fails', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    server.use(http.get('*/api/autoplay', () => HttpResponse.json({ error: 'no' }, { status: 500 })));
    const { result } = await activeQueue(['a'].map(song), 0, AutoplayMode.Disabled);
    await act(async () => {
      await result.current.controller.ops.advanceQueue();
    });
    expect(result.current.controller.state.isPlaying).toBe(false);
    expect(ids(result.current.controller.state.queue)).toBe('a');
  });

  it('Disabled at the end without a server waits, and plays the first new song once the server answers', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    server.use(http.get('*/api/autoplay', () => HttpResponse.error()));
    const { result } = await activeQueue(['a'].map(song), 0, AutoplayMode.Disabled);
    let done = false;
    act(() => void Promise.resolve(result.current.controller.ops.advanceQueue()).then(() => (done = true)));
    await advance(10_000);
    expect(done).toBe(false);
    expect(result.current.controller.state.isPlaying).toBe(true);
    expect(result.current.controller.state.currentSong?.id).toBe('a');
    server.use(http.get('*/api/autoplay', () => HttpResponse.json({ songs: [song('n')] })));
    act(() => noteReached());
    await advance(100);
    expect(done).toBe(true);
    expect(result.current.controller.state.currentSong?.id).toBe('n');
    expect(result.current.controller.state.isPlaying).toBe(true);
  });

  it('reaching the end during a background fetch waits for that one request', async () => {
    let requests = 0;
    server.use(
      http.get('*/api/autoplay', async () => {
        requests += 1;
        await delay(300);
        return HttpResponse.json({ songs: [song('x')] });
      }),
    );
    const { result } = await activeQueue(['a', 'b', 'c'].map(song), 0, AutoplayMode.Disabled);
    await act(async () => {
      await result.current.controller.ops.advanceQueue();
    });
    act(() => void result.current.controller.ops.advanceQueue());
    let done = false;
    act(() => void Promise.resolve(result.current.controller.ops.advanceQueue()).then(() => (done = true)));
    await advance(400);
    await vi.waitFor(() => expect(done).toBe(true));
    expect(requests).toBe(1);
    expect(result.current.controller.state.currentSong?.id).toBe('x');
    expect(result.current.controller.state.queueIndex).toBe(3);
  });

  it('adds an album after the current entry as one block in album order', async () => {
    const { result } = await activeQueue(['a', 'b'].map(song), 0, AutoplayMode.Disabled);
    act(() => result.current.controller.ops.addSongsToQueue(['x', 'y', 'z'].map(song)));
    act(() => result.current.controller.ops.addToQueue(song('a')));
    expect(ids(result.current.controller.state.queue)).toBe('aaxyzb');
    act(() => result.current.controller.ops.removeFromQueue(0));
    expect(result.current.controller.state.queueIndex).toBe(0);
  });
});

describe('the liveness of the role', () => {
  afterEach(() => act(() => noteAuthorized()));

  it('is kept by a heartbeat while this device holds the role, and by nothing else', async () => {
    const { result } = await mount();
    act(() => result.current.controller.ops.playSong(song('a'), [song('a')]));
    await advance(1000);
    act(() => result.current.controller.ops.togglePlayPause());
    await advance(1000);
    hub.requests = [];
    await advance(12_000);
    const beats = hub.requests.filter((request) => request.command === 'sync' && !request.state);
    expect(beats.length).toBeGreaterThanOrEqual(2);
    expect(hub.session.revision).toBe(result.current.session.session?.revision);
    // Another device takes the role: this one falls silent.
    act(() => void hub.apply({ deviceId: 'phone', deviceName: 'Mobile', command: 'transfer', state: hub.session.state }));
    await advance(10);
    hub.requests = [];
    await advance(12_000);
    expect(commands()).toEqual([]);
  });

  it('is kept by the forced syncs alone while the music plays: one command every few seconds', async () => {
    const { result } = await mount();
    act(() => result.current.controller.ops.playSong(song('a'), [song('a')]));
    await advance(1000);
    hub.requests = [];
    await advance(30_000);
    expect(hub.requests.filter((request) => request.command === 'sync' && !request.state)).toEqual([]);
    expect(hub.requests.length).toBeGreaterThanOrEqual(4);
    expect(hub.requests.length).toBeLessThanOrEqual(6);
  });

  it('keeps the music of the released device, which takes the role back when nobody took it', async () => {
    const { result } = await mount();
    hub.devices.set('phone', 'Mobile');
    act(() => result.current.controller.ops.playSong(song('a'), [song('a'), song('b')]));
    await advance(1000);
    const me = result.current.session.deviceId;
    // The hub released this device (its connection dropped) and tells it on its return.
    const s = hub.session;
    delete s.activeDeviceId;
    delete s.sourceDeviceId;
    s.state = { ...s.state, isPlaying: false };
    s.revision += 1;
    act(() => stream().push(hub.snapshot()));
    await advance(50);
    expect(result.current.controller.state.isPlaying).toBe(true);
    expect(result.current.controller.state.currentSong?.id).toBe('a');
    expect(hub.session.activeDeviceId).toBe(me);
    expect(hub.session.state.isPlaying).toBe(true);
  });

  it('sees another device playing when it comes back, and follows it instead of playing', async () => {
    const { result } = await mount();
    hub.devices.set('phone', 'Mobile');
    act(() => result.current.controller.ops.playSong(song('a'), [song('a'), song('b')]));
    await advance(1000);
    const taken = { ...hub.session.state, queue: [song('c')], queueIndex: 0, currentSong: song('c'), isPlaying: true };
    act(() => void hub.apply({ deviceId: 'phone', deviceName: 'Mobile', command: 'transfer', state: taken }));
    await advance(50);
    expect(result.current.controller.sync.remoteMode).toBe(true);
    expect(result.current.controller.sync.deviceLabel).toBe('Playing on Mobile');
    expect(hub.session.activeDeviceId).toBe('phone');
  });

  it.each([
    {
      what: 'the store is full',
      reply: () => HttpResponse.json({ error: "playback state not stored: the server's playback storage is full" }, { status: 413 }),
      refusal: { kind: 'storageFull', serverText: "playback state not stored: the server's playback storage is full" },
    },
    {
      what: 'the state is too large',
      reply: () => HttpResponse.json({ error: 'playback state too large' }, { status: 413 }),
      refusal: { kind: 'tooLarge', serverText: 'playback state too large' },
    },
    {
      what: 'the command is past the route\'s body limit',
      reply: () => new HttpResponse('Request Entity Too Large', { status: 413 }),
      refusal: { kind: 'tooLarge', serverText: null },
    },
  ])('says where the player is that the server refused to keep the state: $what', async ({ reply, refusal }) => {
    server.use(http.post('*/api/playback/commands', reply));
    const { result } = await mount();
    act(() => result.current.controller.ops.playSong(song('a'), [song('a')]));
    await advance(500);
    expect(result.current.controller.sync.storeRefusal).toEqual(refusal);
    expect(result.current.controller.state.isPlaying).toBe(true);
    server.resetHandlers(...hub.handlers(), http.get('*/api/auth/me', () => HttpResponse.json({ user: alice })));
    act(() => result.current.controller.ops.togglePlayPause());
    await advance(500);
    expect(result.current.controller.sync.storeRefusal).toBeNull();
  });

  it('says nothing of a refused state once its user has signed out', async () => {
    const refusal = "playback state not stored: the server's playback storage is full";
    server.use(
      http.post('*/api/playback/commands', () => HttpResponse.json({ error: refusal }, { status: 413 })),
      http.post('*/api/auth/logout', () => HttpResponse.json({ success: true })),
    );
    const rendered = renderHook(() => ({ ...useBoth(), auth: useAuth() }), { wrapper: wrapper() });
    await advance(50);
    await vi.waitFor(() => expect(rendered.result.current.session.session).not.toBeNull());
    act(() => rendered.result.current.controller.ops.playSong(song('a'), [song('a')]));
    await advance(500);
    expect(rendered.result.current.session.storeRefusal).toEqual({ kind: 'storageFull', serverText: refusal });
    await act(async () => {
      await rendered.result.current.auth.logout().catch(() => {});
    });
    await advance(50);
    expect(rendered.result.current.session.storeRefusal).toBeNull();
  });

  it.each([
    { what: 'while it plays', playing: true },
    { what: 'while it is paused', playing: false },
  ])('is heard twice within the hub\'s silence limit $what, though the route refuses every state it sends unread', async ({ playing }) => {
    // Past the route's body limit: answered from the head, the command never read.
    const heardAt: number[] = [];
    server.use(
      http.post('*/api/playback/commands', async ({ request }) => {
        const sent = (await request.json()) as Parameters<FakeHub['apply']>[0];
        if (sent.state) return new HttpResponse('Request Entity Too Large', { status: 413 });
        heardAt.push(Date.now());
        return HttpResponse.json(hub.apply(sent));
      }),
    );
    const { result } = await mount();
    act(() => result.current.controller.ops.playSong(song('a'), [song('a')]));
    await advance(1000);
    if (!playing) act(() => result.current.controller.ops.togglePlayPause());
    await advance(1000);
    const from = Date.now();
    await advance(60_000);
    const window = hubSilenceLimitMs - beatTransitMs;
    for (let start = from; start + window <= Date.now(); start += 500) {
      const heard = heardAt.filter((at) => at > start && at <= start + window).length;
      expect(heard, `heard from ${start - from} ms on`).toBeGreaterThanOrEqual(2);
    }
    expect(hub.session.activeDeviceId).toBe(result.current.session.deviceId);
    expect(result.current.controller.state.isPlaying).toBe(playing);
  });

  it('sends nothing to the playback routes once the sign-in has ended, until the user signs in again', async () => {
    const playbackRequests: string[] = [];
    server.events.on('request:start', ({ request }) => {
      const path = new URL(request.url).pathname;
      if (path.startsWith('/api/playback/')) playbackRequests.push(`${request.method} ${path}`);
    });
    server.use(http.post('*/api/auth/login', () => HttpResponse.json(alice)));
    const rendered = renderHook(() => ({ ...useBoth(), auth: useAuth() }), { wrapper: wrapper() });
    await advance(50);
    await vi.waitFor(() => expect(rendered.result.current.session.session).not.toBeNull());
    act(() => rendered.result.current.controller.ops.playSong(song('a'), [song('a')]));
    await advance(1000);
    // The session ends on the server: the next forced sync is refused.
    server.use(http.post('*/api/playback/commands', () => HttpResponse.json({ error: 'unauthorized' }, { status: 401 })));
    await vi.waitFor(async () => {
      await advance(1000);
      expect(signInLapse()).toBe('unauthorized');
    });
    playbackRequests.length = 0;
    await advance(40_000);
    expect(playbackRequests).toEqual([]);
    // Signed in again, the playing device is heard once more.
    server.use(...hub.handlers());
    await act(async () => {
      await rendered.result.current.auth.login('alice', 'secret1');
    });
    await advance(forcedSyncPeriodMs + 1000);
    expect(playbackRequests).toContain('POST /api/playback/commands');
    server.events.removeAllListeners();
  });

  it('stops the stream once the server says the sign-in ended, and opens it again once a request is answered', async () => {
    const { result } = await mount();
    server.use(http.get('*/api/playback/session', () => HttpResponse.json({ error: 'unauthorized' }, { status: 401 })));
    const before = FakeEventSource.opened.length;
    act(() => stream().fail());
    await advance(20_000);
    expect(FakeEventSource.opened.length).toBe(before);
    expect(signInLapse()).toBe('unauthorized');
    // The page keeps what it knew meanwhile.
    expect(result.current.session.session).not.toBeNull();
    act(() => noteAuthorized());
    await advance(50);
    expect(FakeEventSource.opened.length).toBe(before + 1);
  });
});
