import { createContext, useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { useRequiredContext } from '../../contexts/guard';
import { fetchPlaybackSession, sendPlaybackCommand } from '../../lib/api';
import { isUnauthorized } from '../../lib/api/client';
import { noteReached, noteUnreachable } from '../../lib/offline/reachability';
import { signInLapse, useSignInLapse } from '../../lib/session/signInLapse';
import { useAuth, useBeforeSignOut } from '../auth/AuthProvider';
import { detectDeviceName } from './deviceIdentity';
import { isPlaybackSession, type PlaybackCommand, type PlaybackSession } from './sessionTypes';
import { readStoreRefusal, type StoreRefusal } from './storeRefusal';
import { startTabDevice } from './tabDevice';

export const streamRetryDelayMs = 1200;
// How long the question "why did the stream drop?" may go unanswered before
// the server counts as unreachable (a stalled link answers nothing at all).
export const dropProbeTimeoutMs = 8000;

export interface PlaybackSessionValue {
  deviceId: string;
  deviceName: string;
  session: PlaybackSession | null;
  // Rises with every opened stream: a restarted server counts revisions from 0
  // again, so the sync forgets what it has applied and executed.
  connection: number;
  sendCommand: (command: PlaybackCommand) => Promise<PlaybackSession | null>;
  // When this page last sent a command (milliseconds), for the heartbeat.
  lastSentAt: () => number;
  // Why the server refused to keep the state this device sent (the state is
  // too large, or its playback storage is full); null once a later command
  // is taken. Other devices do not see what plays here meanwhile.
  storeRefusal: StoreRefusal | null;
  // True once per page, and only before this page has sent a command: the
  // first snapshot then shows what the tab played before a reload, which the
  // layout takes up; after that (a command of this page, or a switch between
  // phone and desktop) snapshots are applied by the usual rules.
  claimResume: () => boolean;
}

const PlaybackSessionContext = createContext<PlaybackSessionValue | null>(null);

const tabDevice = startTabDevice();

export function PlaybackSessionProvider({ children }: { children: ReactNode }) {
  const { user, loading, signingOut } = useAuth();
  const [session, setSession] = useState<PlaybackSession | null>(null);
  const [connection, setConnection] = useState(0);
  const sessionRef = useRef<PlaybackSession | null>(null);
  // The first snapshot after a new stream opened is taken whatever its revision.
  const freshStream = useRef(false);
  // Stopped for a sign-out, the stream and the commands stay stopped until
  // the sign-out is over: done, it leaves nobody signed in; refused, they go
  // on. The ref holds from the moment of the stop, before any render.
  const [halted, setHalted] = useState(false);
  const haltedRef = useRef(false);
  useEffect(() => {
    if (!halted || signingOut) return;
    haltedRef.current = false;
    setHalted(false);
  }, [halted, signingOut]);
  const signedIn = !loading && !!user && !halted;
  // An ended sign-in stops the stream: every try would be refused again. A
  // later answered request (or a new sign-in) opens it again.
  const lapsed = useSignInLapse() !== null;
  const lapsedRef = useRef(lapsed);
  lapsedRef.current = lapsed;
  const [storeRefusal, setStoreRefusal] = useState<StoreRefusal | null>(null);
  const lastSent = useRef(0);
  const signedInRef = useRef(signedIn);
  signedInRef.current = signedIn;
  // Closes the open stream at once, with its retry and its probe.
  const stopStream = useRef<(() => void) | null>(null);
  // The stream and the commands stop before the sign-out request leaves (the
  // render that follows it may come only after the request): a stream the
  // server ends then would be asked after, a command refused.
  useBeforeSignOut(() => {
    haltedRef.current = true;
    stopStream.current?.();
    setHalted(true);
  });
  const deviceName = useMemo(() => detectDeviceName(), []);
  const [deviceId, setDeviceId] = useState(tabDevice.current);
  const resumeClaimed = useRef(false);
  const deviceIdRef = useRef(deviceId);
  deviceIdRef.current = deviceId;
  // The stream opens once the id is settled: a duplicated tab must not speak
  // for the tab it was copied from, even for a moment.
  const [deviceReady, setDeviceReady] = useState(false);
  const deviceReadyRef = useRef(deviceReady);
  deviceReadyRef.current = deviceReady;
  useEffect(() => {
    let mounted = true;
    void tabDevice.ready.then(() => {
      if (!mounted) return;
      setDeviceId(tabDevice.current());
      setDeviceReady(true);
    });
    return () => {
      mounted = false;
    };
  }, []);

  const acceptSession = useCallback((snapshot: PlaybackSession) => {
    const current = sessionRef.current;
    const fresh = freshStream.current;
    freshStream.current = false;
    if (!fresh && current && snapshot.revision < current.revision) return;
    sessionRef.current = snapshot;
    setSession(snapshot);
  }, []);

  useEffect(() => {
    if (!signedIn) {
      sessionRef.current = null;
      setSession(null);
      // A refusal belonged to the user who has gone, not to the next one.
      setStoreRefusal(null);
      return;
    }
    if (!deviceReady || lapsed || haltedRef.current) return;
    let stream: EventSource | null = null;
    let retry: ReturnType<typeof setTimeout> | null = null;
    let stopped = false;
    let probe: AbortController | null = null;
    const scheduleRetry = () => {
      if (stopped) return;
      if (retry !== null) clearTimeout(retry);
      retry = setTimeout(() => {
        retry = null;
        connect();
      }, streamRetryDelayMs);
    };
    // An event stream says nothing of why it failed: one plain read does.
    // A 401 there shows the sign-in banner (the API layer notes it), which
    // ends this effect; an unreachable server shows the offline note.
    const askWhyDropped = () => {
      const asking = new AbortController();
      probe = asking;
      let timedOut = false;
      const timeout = setTimeout(() => {
        timedOut = true;
        asking.abort();
      }, dropProbeTimeoutMs);
      // Its answer is not taken as the session: offline, the service worker
      // answers with a copy kept long ago.
      fetchPlaybackSession<unknown>(asking.signal)
        .then(() => scheduleRetry())
        .catch((error: unknown) => {
          if (timedOut) noteUnreachable();
          if (!isUnauthorized(error)) scheduleRetry();
        })
        .finally(() => clearTimeout(timeout));
    };
    const connect = () => {
      stream?.close();
      const url =
        `/api/playback/stream?deviceId=${encodeURIComponent(deviceId)}` +
        `&deviceName=${encodeURIComponent(deviceName)}`;
      const opened = new EventSource(url, { withCredentials: true });
      stream = opened;
      setConnection((n) => n + 1);
      // An opened stream is the server answering again after an offline spell.
      opened.onopen = () => {
        freshStream.current = true;
        noteReached();
      };
      opened.onmessage = (event: MessageEvent<string>) => {
        let value: unknown;
        try {
          value = JSON.parse(event.data);
        } catch {
          return;
        }
        if (isPlaybackSession(value)) acceptSession(value);
      };
      opened.onerror = () => {
        opened.close();
        if (stream === opened) stream = null;
        if (stopped) return;
        askWhyDropped();
      };
    };
    const stop = () => {
      stopped = true;
      probe?.abort();
      if (retry !== null) clearTimeout(retry);
      stream?.close();
    };
    stopStream.current = stop;
    connect();
    return () => {
      stop();
      if (stopStream.current === stop) stopStream.current = null;
      // Stopped by an ended sign-in, the page keeps showing what it knew:
      // without a session a passive device would take itself for the active
      // one and start the other device's song.
      if (lapsedRef.current) return;
      sessionRef.current = null;
      setSession(null);
    };
  }, [signedIn, deviceReady, lapsed, deviceId, deviceName, acceptSession]);

  const sendCommand = useCallback(
    async (command: PlaybackCommand): Promise<PlaybackSession | null> => {
      if (!signedInRef.current || haltedRef.current || !deviceReadyRef.current) return null;
      // An ended sign-in refuses every command: none is sent until the
      // user is signed in again (or a request of the page is answered).
      if (signInLapse() !== null) return null;
      resumeClaimed.current = true;
      lastSent.current = Date.now();
      const send = (sent: PlaybackCommand) =>
        sendPlaybackCommand<unknown>(deviceIdRef.current, deviceName, sessionRef.current?.revision ?? 0, { ...sent });
      try {
        const reply = await send(command);
        if (!isPlaybackSession(reply)) return null;
        setStoreRefusal(null);
        acceptSession(reply);
        return reply;
      } catch (error) {
        const refusal = readStoreRefusal(error);
        if (!refusal) return null;
        // The state stays here; the player says that nobody else sees it.
        // A refusal from before the hub read the command (past the route's
        // body limit) did not let the hub hear this device: a beat without
        // the state, which nothing refuses, does, so the role stays here.
        setStoreRefusal(refusal);
        if (command.state) {
          void send({ command: 'sync' }).then(
            (reply) => {
              if (isPlaybackSession(reply)) acceptSession(reply);
            },
            () => {},
          );
        }
        return null;
      }
    },
    [deviceName, acceptSession],
  );

  const lastSentAt = useCallback(() => lastSent.current, []);

  const claimResume = useCallback(() => {
    const first = !resumeClaimed.current;
    resumeClaimed.current = true;
    return first;
  }, []);

  const value = useMemo(
    () => ({ deviceId, deviceName, session, connection, sendCommand, lastSentAt, storeRefusal, claimResume }),
    [deviceId, deviceName, session, connection, sendCommand, lastSentAt, storeRefusal, claimResume],
  );
  return <PlaybackSessionContext.Provider value={value}>{children}</PlaybackSessionContext.Provider>;
}

export function usePlaybackSession(): PlaybackSessionValue {
  return useRequiredContext(PlaybackSessionContext, 'usePlaybackSession must be used within PlaybackSessionProvider');
}
