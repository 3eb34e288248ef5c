import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import type { SongItem } from '../../lib/types';
import { isAutoplayMode } from '../player/playerStorage';
import type { ListenSource, QueueState, QueueStore } from '../player/useQueueStore';
import { usePlaybackSession } from './PlaybackSessionProvider';
import type { PlaybackCommand, PlaybackSession, PlaybackState } from './sessionTypes';
import {
  deviceLabel,
  estimateRemoteTime,
  isActiveDevice,
  isConnectionLost,
  isReleaseOf,
  sameQueue,
  stateSignature,
} from './syncRules';

export const syncDebounceMs = 220;
export const volumeSyncDebounceMs = 120;
export const snapshotSuppressionMs = 500;
export const commandSuppressionMs = 700;
export const ackDelayMs = 140;
export const ackWaitLimitMs = 30_000;

// The hub releases an active device it has not heard from for this long (a
// shut lid leaves its connections open): kSilenceLimit of src/playback/hub.h.
export const hubSilenceLimitMs = 15_000;
// What a beat may take to reach the hub on a slow link.
export const beatTransitMs = 3000;
// How often this device is heard while it holds the role: a forced sync
// while the music plays, a bare "sync" (the heartbeat) when nothing else went
// out. Two beats fall within the silence limit, the second with time left to
// arrive, so one that is lost costs nothing; a refused one counts as heard.
export const beatPeriodMs = (hubSilenceLimitMs - beatTransitMs) / 2;
export const forcedSyncPeriodMs = beatPeriodMs;
export const heartbeatPeriodMs = beatPeriodMs;
const heartbeatCheckMs = 1000;

export interface AudioReport {
  currentTime: number;
  duration: number;
  volume: number;
  muted: boolean;
  // The song the time and duration belong to, when the player says so.
  songId?: string | null;
}

// The local moves behind "next" and "previous", run when another device asks.
export interface QueueMoves {
  advanceQueue: () => Promise<void> | void;
  stepBack: () => void;
}

export interface IssueOptions {
  waitForRemoteAck?: boolean;
}

function listenSourceOf(value: unknown): ListenSource {
  return value === 'search' ? 'search' : 'player';
}

function finiteIndex(value: unknown): number {
  return typeof value === 'number' && Number.isFinite(value) ? value : -1;
}

// Everything that keeps this device's playback in step with the user's other
// devices: publishing while active, executing their commands, waiting for the
// acknowledgement of its own, remote mode and "Play Here". The desktop and the
// phone layouts both use it.
export interface SyncHooks {
  // The queue was replaced from another device (a snapshot or a full state).
  onQueueReplaced?: () => void;
}

export function usePlaybackSync(store: QueueStore, moves: { current: QueueMoves }, hooks: SyncHooks = {}) {
  const hooksRef = useRef(hooks);
  hooksRef.current = hooks;
  const { deviceId, session, connection, sendCommand, lastSentAt, storeRefusal, claimResume } = usePlaybackSession();
  const sessionRef = useRef<PlaybackSession | null>(session);
  sessionRef.current = session;
  const active = isActiveDevice(session, deviceId);
  const activeRef = useRef(active);
  activeRef.current = active;
  const deviceCount = session?.devices?.length ?? 0;
  const several = deviceCount > 1;
  const severalRef = useRef(several);
  severalRef.current = several;
  const remoteMode = !active && !!session?.state;

  const audio = useRef<AudioReport>({ currentTime: 0, duration: 0, volume: 0.7, muted: false });
  const suppressUntil = useRef(0);
  const appliedRevision = useRef(-1);
  const lastSignature = useRef('');
  const awaitedId = useRef<number | null>(null);
  const executedId = useRef(0);
  const waitingRef = useRef(false);
  const [waiting, setWaiting] = useState(false);
  const waitTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  // A song picked here while another device plays, parked for that device
  // until it acknowledges.
  const parkedPlay = useRef<PlaybackCommand | null>(null);
  const debounceTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  // A forced seek belongs to one song: applied to another (one picked while
  // the first was still loading), it would start that song mid-way.
  const [forceSeek, setForceSeek] = useState<{ position: number; songId: string | null } | null>(null);
  const setForceSeekTo = useCallback(
    (position: number, song: { id: string } | null | undefined) => setForceSeek({ position, songId: song?.id ?? null }),
    [],
  );
  const [forceVolumeTo, setForceVolumeTo] = useState<number | null>(null);
  const [forceMutedTo, setForceMutedTo] = useState<boolean | null>(null);

  const buildState = useCallback(
    (overrides: Partial<PlaybackState> = {}): PlaybackState => {
      const s = store.read();
      // Right after a change of song the player may still report the last
      // one's time and length: the new song then starts at 0 with the length
      // the catalogue gives, so other devices never show the old song's.
      const report = audio.current;
      const stale = report.songId !== undefined && (report.songId ?? null) !== (s.currentSong?.id ?? null);
      return {
        currentSong: s.currentSong,
        isPlaying: s.isPlaying,
        queue: s.queue,
        queueIndex: s.queueIndex,
        listenSource: s.listenSource,
        shuffle: s.shuffle,
        autoplay: s.autoplay,
        currentTime: stale ? 0 : report.currentTime,
        duration: stale ? (s.currentSong?.duration ?? 0) : report.duration,
        volume: audio.current.volume,
        muted: audio.current.muted,
        ...overrides,
      };
    },
    [store],
  );

  const endWait = useCallback(() => {
    if (waitTimer.current !== null) clearTimeout(waitTimer.current);
    waitTimer.current = null;
    awaitedId.current = null;
    parkedPlay.current = null;
    waitingRef.current = false;
    setWaiting(false);
  }, []);

  const issueCommand = useCallback(
    async (command: PlaybackCommand, options: IssueOptions = {}): Promise<PlaybackSession | null> => {
      if (waitingRef.current && command.command !== 'transfer') return null;
      const wait = options.waitForRemoteAck ?? !activeRef.current;
      if (wait) {
        waitingRef.current = true;
        setWaiting(true);
        awaitedId.current = null;
        parkedPlay.current = command.command === 'play' && command.state ? command : null;
        if (waitTimer.current !== null) clearTimeout(waitTimer.current);
        waitTimer.current = setTimeout(endWait, ackWaitLimitMs);
      }
      const reply = await sendCommand(command);
      if (!reply) {
        if (wait) endWait();
        return null;
      }
      if (!wait) {
        endWait();
        return reply;
      }
      if (!waitingRef.current) return reply;
      if (reply.pendingCommand && reply.pendingCommand.sourceDeviceId === deviceId) {
        awaitedId.current = reply.pendingCommand.id;
      } else {
        endWait();
      }
      return reply;
    },
    [deviceId, sendCommand, endWait],
  );

  const syncNow = useCallback(
    ({ force = false, ackCommandId }: { force?: boolean; ackCommandId?: number } = {}) => {
      const current = sessionRef.current;
      if (!current || !activeRef.current) return;
      // With nobody named active (a released role, a restarted server) only a
      // device that is playing speaks up: a silent one would take the role
      // from the device that plays.
      if (current.activeDeviceId !== deviceId && !store.read().isPlaying) return;
      if (!force && (!severalRef.current || Date.now() < suppressUntil.current)) return;
      const state = buildState();
      const signature = stateSignature(state);
      if (!force && signature === lastSignature.current) return;
      lastSignature.current = signature;
      const command: PlaybackCommand = { command: 'sync', state };
      // Every report acknowledges what was carried out: an acknowledgement
      // that got lost on the way is made good by the next one.
      const acknowledged = ackCommandId ?? executedId.current;
      if (acknowledged > 0) command.ackCommandId = acknowledged;
      void sendCommand(command);
    },
    [deviceId, store, buildState, sendCommand],
  );

  const scheduleSync = useCallback(
    (delay = syncDebounceMs) => {
      if (debounceTimer.current !== null) clearTimeout(debounceTimer.current);
      debounceTimer.current = setTimeout(() => {
        debounceTimer.current = null;
        syncNow();
      }, delay);
    },
    [syncNow],
  );

  useEffect(
    () => () => {
      if (debounceTimer.current !== null) clearTimeout(debounceTimer.current);
      if (waitTimer.current !== null) clearTimeout(waitTimer.current);
    },
    [],
  );

  const applySessionState = useCallback(
    (state: PlaybackState, playing?: boolean) => {
      const queue = Array.isArray(state.queue) ? state.queue : [];
      const index = finiteIndex(state.queueIndex);
      const change: Partial<QueueState> = {
        queue,
        queueIndex: index,
        currentSong: state.currentSong ?? (index >= 0 && index < queue.length ? queue[index] : null) ?? null,
        isPlaying: playing ?? !!state.isPlaying,
        listenSource: listenSourceOf(state.listenSource),
        shuffle: !!state.shuffle,
      };
      if (isAutoplayMode(state.autoplay)) change.autoplay = state.autoplay;
      // A fresh object: the player reloads its source even for the same song.
      if (change.currentSong) change.currentSong = { ...change.currentSong };
      store.update(change);
      hooksRef.current.onQueueReplaced?.();
      audio.current = {
        currentTime: state.currentTime,
        duration: state.duration,
        volume: state.volume,
        muted: state.muted,
      };
      setForceSeekTo(state.currentTime, change.currentSong);
      setForceVolumeTo(state.volume);
      setForceMutedTo(state.muted);
    },
    [store],
  );

  // A new stream may lead to a restarted server whose revisions begin at 0.
  useEffect(() => {
    appliedRevision.current = -1;
    executedId.current = 0;
  }, [connection]);

  const executeCommand = useCallback(
    (snapshot: PlaybackSession) => {
      const pending = snapshot.pendingCommand;
      if (!pending || pending.sourceDeviceId === deviceId || !(pending.id > executedId.current)) return;
      executedId.current = pending.id;
      suppressUntil.current = Date.now() + commandSuppressionMs;
      switch (pending.command) {
        case 'play':
        case 'pause': {
          const playing = pending.command === 'play';
          if (pending.state) applySessionState(pending.state, playing);
          else store.update({ isPlaying: playing });
          break;
        }
        case 'next':
          void moves.current.advanceQueue();
          break;
        case 'previous':
          moves.current.stepBack();
          break;
        case 'seek':
          if (typeof pending.position === 'number' && Number.isFinite(pending.position)) {
            audio.current = { ...audio.current, currentTime: pending.position };
            setForceSeekTo(pending.position, store.read().currentSong);
          }
          break;
        case 'set_volume':
          if (typeof pending.volume === 'number' && Number.isFinite(pending.volume)) {
            audio.current = { ...audio.current, volume: pending.volume, muted: false };
            setForceVolumeTo(pending.volume);
            setForceMutedTo(false);
          }
          break;
        case 'set_muted':
          if (typeof pending.muted === 'boolean') setForceMutedTo(pending.muted);
          break;
        default:
          break;
      }
      const id = pending.id;
      setTimeout(() => syncNow({ force: true, ackCommandId: id }), ackDelayMs);
    },
    [deviceId, applySessionState, store, moves, syncNow, setForceSeekTo],
  );

  const resumeChecked = useRef(false);
  const resuming = useRef(false);
  const applySnapshot = useCallback(
    (snapshot: PlaybackSession) => {
      if (!(snapshot.revision > appliedRevision.current)) return;
      appliedRevision.current = snapshot.revision;
      // Revision 0 is a session nothing has happened in yet (a new one, or the
      // first after a server restart): it must not clear the restored song.
      if (snapshot.revision === 0) return;
      const ownEcho =
        snapshot.sourceDeviceId === deviceId && isActiveDevice(snapshot, deviceId) && !snapshot.pendingCommand;
      // The first snapshot a page sees that names this device active is what
      // this tab played before a reload (the id outlives the page): the page
      // takes it up with its position and keeps the control, but paused, as
      // the last song is restored at start; a reload never starts music by
      // itself. The session is told at once, so that no other device shows
      // a song running that nothing plays.
      if (!resumeChecked.current) {
        resumeChecked.current = true;
        resuming.current = claimResume();
      }
      const firstSeen = resuming.current;
      resuming.current = false;
      if (firstSeen && snapshot.activeDeviceId === deviceId && snapshot.state?.currentSong) {
        suppressUntil.current = Date.now() + snapshotSuppressionMs;
        applySessionState(snapshot.state, false);
        if (snapshot.state.isPlaying) setTimeout(() => syncNow({ force: true }), 0);
        return;
      }
      if (ownEcho) return;
      suppressUntil.current = Date.now() + snapshotSuppressionMs;
      const state = snapshot.state;
      const local = store.read();
      const queue = Array.isArray(state.queue) ? state.queue : [];
      const index = finiteIndex(state.queueIndex);
      const change: Partial<QueueState> = {};
      if (!sameQueue(local.queue, queue)) change.queue = queue;
      if (index !== local.queueIndex) change.queueIndex = index;
      const song = state.currentSong ?? (index >= 0 && index < queue.length ? queue[index] : null) ?? null;
      if ((song?.id ?? null) !== (local.currentSong?.id ?? null)) change.currentSong = song;
      change.isPlaying = !!state.isPlaying;
      change.listenSource = listenSourceOf(state.listenSource);
      change.shuffle = !!state.shuffle;
      if (isAutoplayMode(state.autoplay)) change.autoplay = state.autoplay;
      store.update(change);
      if (change.queue) hooksRef.current.onQueueReplaced?.();
      audio.current = {
        currentTime: state.currentTime,
        duration: state.duration,
        volume: state.volume,
        muted: state.muted,
      };
    },
    [deviceId, store, applySessionState, claimResume, syncNow],
  );

  // Every accepted snapshot: apply it, run a foreign command once, and see
  // whether the own command's wait is over.
  const wasActive = useRef(true);
  // Whether this device held the role at the last snapshot (or lost it to a
  // release while its music went on).
  const heldRole = useRef(false);
  useEffect(() => {
    if (!session) return;
    // A release never stops the music of the device that held the role (its
    // connection dropped, or went quiet for a while): it plays on with what
    // it has and takes the role back, if nobody took it, as soon as the hub
    // hears from it. A device that finds another one playing when it comes
    // back follows that one instead, below.
    const keptThroughRelease = heldRole.current && isReleaseOf(session, deviceId) && store.read().isPlaying;
    heldRole.current = session.activeDeviceId === deviceId || keptThroughRelease;
    if (keptThroughRelease) {
      wasActive.current = true;
      appliedRevision.current = Math.max(appliedRevision.current, session.revision);
      syncNow({ force: true });
      return;
    }
    const nowActive = isActiveDevice(session, deviceId);
    // A passive device that finds no active device any more (the role was
    // released: the playing device left, or the server restarted) stays
    // silent until asked to play; a song picked here while the role was
    // still held, and dropped with the release, plays here now.
    const released = !wasActive.current && nowActive && !session.activeDeviceId;
    const picked = released ? parkedPlay.current : null;
    if (released) store.update({ isPlaying: false });
    wasActive.current = nowActive;
    applySnapshot(session);
    if (isActiveDevice(session, deviceId)) executeCommand(session);
    if (waitingRef.current) {
      if (awaitedId.current === null) {
        if (session.sourceDeviceId && session.sourceDeviceId !== deviceId) endWait();
      } else {
        const pending = session.pendingCommand;
        if (!pending || pending.id !== awaitedId.current || pending.sourceDeviceId !== deviceId) endWait();
      }
    }
    if (picked?.state) {
      endWait();
      applySessionState(picked.state, true);
      void issueCommand(picked, { waitForRemoteAck: false });
    }
  }, [session, deviceId, store, applySnapshot, executeCommand, endWait, applySessionState, issueCommand, syncNow]);

  // Publishing local changes.
  const s = store.state;
  useEffect(() => {
    if (!sessionRef.current || !activeRef.current || !severalRef.current) return;
    if (Date.now() < suppressUntil.current) return;
    scheduleSync(syncDebounceMs);
  }, [s.autoplay, s.currentSong, s.isPlaying, s.listenSource, s.queue, s.queueIndex, s.shuffle, scheduleSync]);

  // A device that joins must see the current queue, even from a paused device
  // that would otherwise publish nothing.
  const knownDevices = useRef(0);
  useEffect(() => {
    const previous = knownDevices.current;
    knownDevices.current = deviceCount;
    if (deviceCount > previous && previous > 0 && activeRef.current) syncNow({ force: true });
  }, [deviceCount, syncNow]);

  const hasSession = !!session;
  useEffect(() => {
    if (!hasSession || !active || !s.isPlaying) return;
    const timer = setInterval(() => syncNow({ force: true }), forcedSyncPeriodMs);
    return () => clearInterval(timer);
  }, [hasSession, active, s.isPlaying, syncNow]);

  // While it plays, the forced syncs above already say every few seconds
  // that this device is there; the heartbeat is for the silent times.
  const holdsRole = !!session && session.activeDeviceId === deviceId;
  const forcedSyncsRun = hasSession && active && s.isPlaying;
  useEffect(() => {
    if (!holdsRole || forcedSyncsRun) return;
    const timer = setInterval(() => {
      // Sent at the last check before the beat would be late.
      if (Date.now() - lastSentAt() + heartbeatCheckMs <= heartbeatPeriodMs) return;
      const beat: PlaybackCommand = { command: 'sync' };
      if (executedId.current > 0) beat.ackCommandId = executedId.current;
      void sendCommand(beat);
    }, heartbeatCheckMs);
    return () => clearInterval(timer);
  }, [holdsRole, forcedSyncsRun, lastSentAt, sendCommand]);

  const onAudioStateChange = useCallback(
    (report: AudioReport) => {
      const previous = audio.current;
      audio.current = report;
      const volumeMoved = Math.abs(report.volume - previous.volume) > 0.001 || report.muted !== previous.muted;
      if (volumeMoved && activeRef.current && severalRef.current) scheduleSync(volumeSyncDebounceMs);
    },
    [scheduleSync],
  );

  // Remote mode: the estimate ticks every second and moves at once with a new updatedAt.
  const [now, setNow] = useState(() => Date.now());
  const updatedAt = session?.updatedAt;
  useEffect(() => {
    setNow(Date.now());
    if (!remoteMode) return;
    const timer = setInterval(() => setNow(Date.now()), 1000);
    return () => clearInterval(timer);
  }, [remoteMode, updatedAt]);

  // The hub moves to the next or previous song by itself and keeps the last
  // song's length until the active device sends the new one: a length carried
  // over unchanged to another song is that song's catalogue length instead.
  const lengthSeen = useRef<{ songId: string | null; duration: number; carried: boolean } | null>(null);
  const remoteDuration = useMemo(() => {
    const state = session?.state;
    if (!state) return 0;
    const songId = state.currentSong?.id ?? null;
    const seen = lengthSeen.current;
    const sameLength = !!seen && seen.duration === state.duration && state.duration > 0;
    const carried = sameLength && (seen.songId !== songId || seen.carried);
    lengthSeen.current = { songId, duration: state.duration, carried };
    return carried ? (state.currentSong?.duration ?? 0) : state.duration;
  }, [session]);

  const connectionLost = remoteMode && !!session && isConnectionLost(session, now);
  const remoteTime =
    remoteMode && session ? estimateRemoteTime({ ...session, state: { ...session.state, duration: remoteDuration } }, now) : 0;
  const label = deviceLabel(session, deviceId, connectionLost);

  const takeOverPlayback = useCallback(async () => {
    const current = sessionRef.current;
    if (!current?.state) return;
    const state: PlaybackState = { ...current.state, currentTime: estimateRemoteTime(current, Date.now()) };
    audio.current = {
      currentTime: state.currentTime,
      duration: state.duration,
      volume: state.volume,
      muted: state.muted,
    };
    const picked = store.read().currentSong;
    const reply = await issueCommand({ command: 'transfer', state }, { waitForRemoteAck: false });
    // On a slow link the role may arrive (over the stream) well before this
    // reply, and the listener may have picked another song meanwhile: that
    // later choice stands, and the taken state (with its position) is dropped.
    if (store.read().currentSong !== picked) return;
    applySessionState(state);
    void sendCommand({ command: 'sync', state });
    const source = reply?.state ?? state;
    setForceSeekTo(source.currentTime, store.read().currentSong);
    setForceVolumeTo(source.volume);
    setForceMutedTo(source.muted);
  }, [issueCommand, applySessionState, sendCommand, store, setForceSeekTo]);

  const remoteState = remoteMode ? (session?.state ?? null) : null;
  return useMemo(
    () => ({
      deviceId,
      session,
      isActive: active,
      isActiveNow: () => activeRef.current,
      isWaiting: () => waitingRef.current,
      sessionPlaying: () => !!sessionRef.current?.state.isPlaying,
      severalDevices: several,
      remoteMode,
      waiting,
      connectionLost,
      remoteState,
      remoteTime,
      remoteDuration,
      deviceLabel: label,
      storeRefusal,
      showTakeOverButton: !active && !!session?.activeDeviceId,
      controlsDisabled: waiting || connectionLost,
      disableVolumeControls: remoteMode,
      issueCommand,
      syncNow,
      scheduleSync,
      buildState,
      applySessionState,
      takeOverPlayback,
      onAudioStateChange,
      forceSeekTo: forceSeek?.position ?? null,
      forceSeekSongId: forceSeek?.songId ?? null,
      forceVolumeTo,
      forceMutedTo,
      onForceSeekApplied: () => setForceSeek(null),
      onForceVolumeApplied: () => setForceVolumeTo(null),
      onForceMutedApplied: () => setForceMutedTo(null),
    }),
    [
      deviceId,
      session,
      active,
      several,
      remoteMode,
      waiting,
      connectionLost,
      remoteState,
      remoteTime,
      remoteDuration,
      label,
      storeRefusal,
      issueCommand,
      syncNow,
      scheduleSync,
      buildState,
      applySessionState,
      takeOverPlayback,
      onAudioStateChange,
      forceSeek,
      forceVolumeTo,
      forceMutedTo,
    ],
  );
}

export type PlaybackSync = ReturnType<typeof usePlaybackSync>;
export type { SongItem };
