import { createContext, useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { useRequiredContext } from '../../contexts/guard';
import { sendPlaybackCommand } from '../../lib/api';
import { noteReached } from '../../lib/offline/reachability';
import { useAuth } from '../auth/AuthProvider';
import { detectDeviceName } from './deviceIdentity';
import { isPlaybackSession, type PlaybackCommand, type PlaybackSession } from './sessionTypes';
import { startTabDevice } from './tabDevice';

export const streamRetryDelayMs = 1200;

export interface PlaybackSessionValue {
  deviceId: string;
  deviceName: string;
  session: PlaybackSession | null;
  // Rises with every opened stream: a restarted server counts revisions from 0
  // again, so the sync forgets what it has applied and executed.
  connection: number;
  sendCommand: (command: PlaybackCommand) => Promise<PlaybackSession | null>;
  // True once per page, and only before this page has sent a command: the
  // first snapshot then shows what the tab played before a reload, which the
  // layout takes up; after that (a command of this page, or a switch between
  // phone and desktop) snapshots are applied by the usual rules.
  claimResume: () => boolean;
}

const PlaybackSessionContext = createContext<PlaybackSessionValue | null>(null);

const tabDevice = startTabDevice();

export function PlaybackSessionProvider({ children }: { children: ReactNode }) {
  const { user, loading } = useAuth();
  const [session, setSession] = useState<PlaybackSession | null>(null);
  const [connection, setConnection] = useState(0);
  const sessionRef = useRef<PlaybackSession | null>(null);
  // The first snapshot after a new stream opened is taken whatever its revision.
  const freshStream = useRef(false);
  const signedIn = !loading && !!user;
  const signedInRef = useRef(signedIn);
  signedInRef.current = signedIn;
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
      return;
    }
    if (!deviceReady) return;
    let stream: EventSource | null = null;
    let retry: ReturnType<typeof setTimeout> | null = null;
    let stopped = false;
    const connect = () => {
      stream?.close();
      const url =
        `/api/playback/stream?deviceId=${encodeURIComponent(deviceId)}` +
        `&deviceName=${encodeURIComponent(deviceName)}`;
      const opened = new EventSource(url, { withCredentials: true });
      stream = opened;
      freshStream.current = true;
      setConnection((n) => n + 1);
      // An opened stream is the server answering again after an offline spell.
      opened.onopen = () => noteReached();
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
        if (retry !== null) clearTimeout(retry);
        retry = setTimeout(() => {
          retry = null;
          connect();
        }, streamRetryDelayMs);
      };
    };
    connect();
    return () => {
      stopped = true;
      if (retry !== null) clearTimeout(retry);
      stream?.close();
      sessionRef.current = null;
      setSession(null);
    };
  }, [signedIn, deviceReady, deviceId, deviceName, acceptSession]);

  const sendCommand = useCallback(
    async (command: PlaybackCommand): Promise<PlaybackSession | null> => {
      if (!signedInRef.current || !deviceReadyRef.current) return null;
      resumeClaimed.current = true;
      try {
        const reply = await sendPlaybackCommand<unknown>(
          deviceIdRef.current,
          deviceName,
          sessionRef.current?.revision ?? 0,
          { ...command },
        );
        if (!isPlaybackSession(reply)) return null;
        acceptSession(reply);
        return reply;
      } catch {
        return null;
      }
    },
    [deviceName, acceptSession],
  );

  const claimResume = useCallback(() => {
    const first = !resumeClaimed.current;
    resumeClaimed.current = true;
    return first;
  }, []);

  const value = useMemo(
    () => ({ deviceId, deviceName, session, connection, sendCommand, claimResume }),
    [deviceId, deviceName, session, connection, sendCommand, claimResume],
  );
  return <PlaybackSessionContext.Provider value={value}>{children}</PlaybackSessionContext.Provider>;
}

export function usePlaybackSession(): PlaybackSessionValue {
  return useRequiredContext(PlaybackSessionContext, 'usePlaybackSession must be used within PlaybackSessionProvider');
}
