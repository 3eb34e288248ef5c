import { act, renderHook } from '@testing-library/react';
import { http, HttpResponse } from 'msw';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { signOutStepsLimitMs, useAuth } from '../../src/features/auth/AuthProvider';
import { useMobileEngine } from '../../src/features/mobile/useMobileEngine';
import { useMobilePlayback } from '../../src/features/mobile/useMobilePlayback';
import { noteAuthorized, noteUnauthorized } from '../../src/lib/session/signInLapse';
import type { SongItem } from '../../src/lib/types';
import { fakeAudio } from './fakeAudio';
import { FakeEventSource, FakeHub } from './fakeHub';
import { advance, alice } from './helpers';
import { withPlayerProviders } from './playerProviders';
import { server } from './server';

const song = (id: string): SongItem => ({ id, title: `Song ${id}`, artist: 'Artist', album: 'Album', albumId: 'al', duration: 200 });
const [A, B] = [song('A'), song('B')];

let hub: FakeHub;
// Every request in the order it left: "POST /api/listen".
let sent: string[];
let listens: Record<string, unknown>[];
let logoutStatus: number;

const playerRequest = (line: string) => / \/api\/(listen|playback|stream|songs)\b/.test(line);

// The phone's engine over its playback, playing A at 40 s of 200 in its own element.
async function playing() {
  const useAll = () => {
    const playback = useMobilePlayback();
    return { playback, engine: useMobileEngine(playback), auth: useAuth() };
  };
  const rendered = renderHook(useAll, { wrapper: withPlayerProviders() });
  await advance(50);
  await vi.waitFor(() => expect(rendered.result.current.playback.sync.session).not.toBeNull());
  const audio = fakeAudio();
  act(() => rendered.result.current.engine.audioRef(audio.element));
  act(() => rendered.result.current.playback.ops.playSong(A, [A, B]));
  await advance(500);
  expect(audio.element.play).toHaveBeenCalled();
  act(() => audio.at(40, 200));
  return { ...rendered, audio };
}

async function signOut(result: { current: { auth: ReturnType<typeof useAuth> } }) {
  let failure: unknown = null;
  await act(async () => {
    await result.current.auth.logout().catch((error: unknown) => (failure = error));
  });
  return failure;
}

describe('signing out while a song plays', () => {
  beforeEach(() => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'Date'] });
    vi.setSystemTime(new Date(1_700_000_000_000));
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    hub = new FakeHub();
    FakeEventSource.hub = hub;
    FakeEventSource.opened = [];
    vi.stubGlobal('EventSource', FakeEventSource);
    sent = [];
    listens = [];
    logoutStatus = 200;
    server.events.on('request:start', ({ request }) => {
      sent.push(`${request.method} ${new URL(request.url).pathname}`);
    });
    server.use(
      http.get('*/api/auth/me', () => HttpResponse.json({ user: alice })),
      http.post('*/api/auth/logout', () =>
        logoutStatus === 200 ? HttpResponse.json({ success: true }) : HttpResponse.json({ error: 'database is locked' }, { status: logoutStatus }),
      ),
      http.post('*/api/listen', async ({ request }) => {
        listens.push((await request.json()) as Record<string, unknown>);
        return HttpResponse.json({ success: true });
      }),
      http.get('*/api/autoplay', () => HttpResponse.json({ songs: [] })),
      http.get('*/api/user/preferences', () => HttpResponse.json({})),
      ...hub.handlers(),
    );
  });
  afterEach(() => {
    server.events.removeAllListeners();
    noteAuthorized();
    vi.useRealTimers();
    vi.unstubAllGlobals();
    vi.restoreAllMocks();
  });

  it.each([
    { what: 'reports the listen, then signs out, and asks nothing after', lapsed: false, listened: ['POST /api/listen'] },
    { what: 'with a lapsed sign-in reports nothing, and asks nothing after', lapsed: true, listened: [] },
  ])('$what', async ({ lapsed, listened }) => {
    const { result, audio, unmount } = await playing();
    if (lapsed) act(() => noteUnauthorized('unauthorized'));
    const streamsBefore = FakeEventSource.opened.length;
    sent = [];

    expect(await signOut(result)).toBeNull();
    expect(result.current.auth.user).toBeNull();
    // Whatever the sync had scheduled (a debounced sync, the forced one, the
    // heartbeat, a reconnect) and the player's unmounting come after.
    await advance(10_000);
    unmount();
    await advance(1_000);

    const logout = sent.indexOf('POST /api/auth/logout');
    expect(logout).toBeGreaterThanOrEqual(0);
    expect(sent.slice(0, logout).filter(playerRequest)).toEqual(listened);
    expect(sent.slice(logout + 1).filter(playerRequest)).toEqual([]);
    expect(listens).toEqual(lapsed ? [] : [expect.objectContaining({ songId: 'A', listenMs: 40000, durationMs: 200000 })]);
    expect(audio.element.pause).toHaveBeenCalled();
    expect(audio.element.getAttribute('src')).toBeNull();
    expect(FakeEventSource.opened.slice(0, streamsBefore).every((stream) => stream.closed)).toBe(true);
    expect(FakeEventSource.opened.length).toBe(streamsBefore);
  });

  it('waits a few seconds at most for a listen report the server does not answer, drops it and signs out', async () => {
    let listenAborted = false;
    server.use(
      http.post('*/api/listen', ({ request }) => {
        // A stalled link: the report is never answered.
        request.signal.addEventListener('abort', () => (listenAborted = true));
        return new Promise<Response>(() => {});
      }),
    );
    const { result } = await playing();
    sent = [];
    let signedOut = false;
    act(() => {
      void result.current.auth.logout().then(() => (signedOut = true));
    });
    await advance(signOutStepsLimitMs);
    await vi.waitFor(() => expect(signedOut).toBe(true));
    expect(result.current.auth.user).toBeNull();
    const logout = sent.indexOf('POST /api/auth/logout');
    expect(sent.slice(0, logout).filter(playerRequest)).toEqual(['POST /api/listen']);
    expect(listenAborted).toBe(true);
  });

  it('a refused sign-out keeps the user with the player paused, and Play loads the song again', async () => {
    const { result, audio } = await playing();
    logoutStatus = 500;
    const streamsBefore = FakeEventSource.opened.length;

    expect((await signOut(result)) as Error).toEqual(new Error('database is locked'));
    await advance(50);
    expect(result.current.auth.user?.id).toBe('u1');
    expect(listens).toEqual([expect.objectContaining({ songId: 'A', listenMs: 40000 })]);
    expect(result.current.engine.isPlaying).toBe(false);
    expect(FakeEventSource.opened.length).toBe(streamsBefore + 1);
    expect(FakeEventSource.opened[streamsBefore].closed).toBe(false);

    act(() => result.current.engine.onPlayPause());
    await advance(500);
    expect(audio.element.getAttribute('src')).toBe('/api/stream/A');
    expect(result.current.engine.isPlaying).toBe(true);
  });
});
