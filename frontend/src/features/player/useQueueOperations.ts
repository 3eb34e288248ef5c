import { refusalStatus } from '../../lib/api/client';
import { serverBack } from '../../lib/offline/reachability';
import { useCallback, useMemo, useRef } from 'react';
import { fetchAutoplaySongs } from '../../lib/api';
import type { SongItem } from '../../lib/types';
import type { PlaybackSync } from '../sync/usePlaybackSync';
import { AutoplayMode } from './playerStorage';
import {
  buildQueue,
  insertAfterCurrent,
  moveEntryDown,
  moveEntryUp,
  placeNext,
  removeEntry,
  reorderEntries,
  shuffleUpcoming,
} from './queueOps';
import type { ListenSource, QueueStore } from './useQueueStore';

// Songs left after the current one when autoplay starts fetching in the background.
interface AutoplayOutcome {
  songs: SongItem[];
  unreachable: boolean;
}

export const autoplayPrefetchWindow = 3;
export const autoplayFetchCount = 10;

// The whole queue; a current song outside it (restored after a reload) too,
// so autoplay does not offer the song that just ended.
export function autoplayExclusions(queue: SongItem[], currentSong: SongItem | null): string[] {
  const ids = queue.map((song) => song.id);
  if (currentSong && !ids.includes(currentSong.id)) ids.push(currentSong.id);
  return ids;
}

export interface QueueOperationHooks {
  // Songs that autoplay appended to the queue (the phone inserts before them).
  onAutoplayAdded?: (songs: SongItem[]) => void;
}

// The queue operations of the application. "Active" means this device plays
// (or no device does); a passive device sends the command and waits.
export function useQueueOperations(store: QueueStore, sync: PlaybackSync, hooks: QueueOperationHooks = {}) {
  const inFlight = useRef<Promise<AutoplayOutcome> | null>(null);
  const hooksRef = useRef(hooks);
  hooksRef.current = hooks;
  const { issueCommand, buildState, isActiveNow, isWaiting, sessionPlaying } = sync;

  // The songs appended, and whether the server could not be reached (so
  // none came for want of a network, not for want of songs).
  const fetchAutoplay = useCallback((): Promise<AutoplayOutcome> => {
    if (store.read().autoplay !== AutoplayMode.Disabled) return Promise.resolve({ songs: [], unreachable: false });
    if (inFlight.current) return inFlight.current;
    const request = (async (): Promise<AutoplayOutcome> => {
      const s = store.read();
      try {
        const songs = await fetchAutoplaySongs({
          count: autoplayFetchCount,
          exclude: autoplayExclusions(s.queue, s.currentSong),
          artist: s.queue[s.queueIndex]?.artist,
        });
        if (songs.length > 0) {
          store.update((latest) => ({ queue: [...latest.queue, ...songs] }));
          hooksRef.current.onAutoplayAdded?.(songs);
        }
        return { songs, unreachable: false };
      } catch (error) {
        console.error('Failed to load autoplay songs:', error);
        return { songs: [], unreachable: refusalStatus(error) === undefined };
      } finally {
        inFlight.current = null;
      }
    })();
    inFlight.current = request;
    return request;
  }, [store]);

  const fetchMoreAutoplay = useCallback(async (): Promise<SongItem[]> => (await fetchAutoplay()).songs, [fetchAutoplay]);

  const playEntry = useCallback(
    (index: number) => {
      const s = store.read();
      store.update({ currentSong: s.queue[index], queueIndex: index, isPlaying: true });
    },
    [store],
  );

  const advanceQueue = useCallback(async () => {
    store.update({ listenSource: 'player' });
    const s = store.read();
    if (s.queueIndex < s.queue.length - 1) {
      const next = s.queueIndex + 1;
      playEntry(next);
      if (s.autoplay === AutoplayMode.Disabled && next >= s.queue.length - autoplayPrefetchWindow) {
        void fetchMoreAutoplay();
      }
      return;
    }
    switch (s.autoplay) {
      case AutoplayMode.Enabled:
        if ((s.queue.length === 0 && s.currentSong) || (s.queue.length > 0 && s.queue[0].id === s.currentSong?.id)) {
          store.update((latest) => ({ songReloadToken: latest.songReloadToken + 1, isPlaying: true }));
        } else if (s.queue.length > 0) {
          playEntry(0);
        }
        return;
      case AutoplayMode.Disabled: {
        // Without a server the player waits at the end (the offline note
        // says why) and goes on once it answers, unless the listener moved on.
        const formerLength = s.queue.length;
        const endedSong = s.currentSong;
        for (;;) {
          const outcome = await fetchAutoplay();
          const latest = store.read();
          if (latest.currentSong !== endedSong || !latest.isPlaying) return;
          if (latest.queue.length > formerLength) {
            playEntry(formerLength);
            return;
          }
          if (!outcome.unreachable) {
            store.update({ isPlaying: false });
            return;
          }
          await serverBack();
        }
      }
      default:
        return;
    }
  }, [store, playEntry, fetchMoreAutoplay, fetchAutoplay]);

  const stepBack = useCallback(() => {
    store.update({ listenSource: 'player' });
    const s = store.read();
    if (s.queueIndex > 0) playEntry(s.queueIndex - 1);
  }, [store, playEntry]);

  const playSong = useCallback(
    (song: SongItem, list?: SongItem[] | null, listenSource: ListenSource = 'player') => {
      const { queue, queueIndex } = buildQueue(song, list, store.read().shuffle);
      if (isActiveNow()) store.update({ listenSource, currentSong: song, isPlaying: true, queue, queueIndex });
      void issueCommand({
        command: 'play',
        state: buildState({
          currentSong: song,
          isPlaying: true,
          queue,
          queueIndex,
          listenSource,
          currentTime: 0,
          duration: song.duration || 0,
        }),
      });
    },
    [store, issueCommand, buildState, isActiveNow],
  );

  const togglePlayPause = useCallback(() => {
    if (isWaiting()) return;
    if (!isActiveNow()) {
      void issueCommand({ command: sessionPlaying() ? 'pause' : 'play' });
      return;
    }
    const playing = !store.read().isPlaying;
    store.update({ isPlaying: playing });
    void issueCommand({ command: playing ? 'play' : 'pause', state: buildState() });
  }, [store, issueCommand, buildState, isActiveNow, isWaiting, sessionPlaying]);

  const skipNext = useCallback(() => {
    if (isWaiting()) return;
    void issueCommand({ command: 'next' });
    if (isActiveNow()) void advanceQueue();
  }, [issueCommand, advanceQueue, isActiveNow, isWaiting]);

  const skipPrevious = useCallback(() => {
    if (isWaiting()) return;
    void issueCommand({ command: 'previous' });
    if (isActiveNow()) stepBack();
  }, [issueCommand, stepBack, isActiveNow, isWaiting]);

  const toggleShuffle = useCallback(() => {
    store.update((s) => {
      const shuffle = !s.shuffle;
      if (shuffle && s.queue.length > 0 && s.currentSong) return { shuffle, queue: shuffleUpcoming(s.queue, s.queueIndex) };
      return { shuffle };
    });
  }, [store]);

  const playQueueIndex = useCallback(
    (index: number) => {
      const s = store.read();
      if (index < 0 || index >= s.queue.length) return;
      const song = s.queue[index];
      if (isActiveNow()) {
        store.update({ listenSource: 'player' });
        playEntry(index);
      }
      void issueCommand({
        command: 'play',
        state: buildState({
          currentSong: song,
          isPlaying: true,
          queueIndex: index,
          listenSource: 'player',
          currentTime: 0,
          duration: song.duration || 0,
        }),
      });
    },
    [store, playEntry, issueCommand, buildState, isActiveNow],
  );

  const removeFromQueue = useCallback(
    (index: number) => {
      const s = store.read();
      const moved = removeEntry(s.queue, s.queueIndex, index);
      if (moved) store.update(moved);
    },
    [store],
  );

  const moveQueueItemUp = useCallback(
    (index: number) => {
      const s = store.read();
      const queue = moveEntryUp(s.queue, s.queueIndex, index);
      if (queue) store.update({ queue });
    },
    [store],
  );

  const moveQueueItemDown = useCallback(
    (index: number) => {
      const s = store.read();
      const queue = moveEntryDown(s.queue, s.queueIndex, index);
      if (queue) store.update({ queue });
    },
    [store],
  );

  const reorderQueue = useCallback(
    (from: number, to: number) => {
      const s = store.read();
      const queue = reorderEntries(s.queue, s.queueIndex, from, to);
      if (queue) store.update({ queue });
    },
    [store],
  );

  const addSongsToQueue = useCallback(
    (songs: SongItem[]) => {
      if (songs.length === 0) return;
      store.update((s) => ({ queue: insertAfterCurrent(s.queue, s.queueIndex, songs) }));
    },
    [store],
  );

  const addToQueue = useCallback((song: SongItem) => addSongsToQueue([song]), [addSongsToQueue]);

  const playNext = useCallback(
    (song: SongItem) => {
      store.update((s) => placeNext(s.queue, s.queueIndex, song));
    },
    [store],
  );

  const setAutoplay = useCallback((autoplay: AutoplayMode) => store.update({ autoplay }), [store]);

  return useMemo(
    () => ({
      playSong,
      togglePlayPause,
      skipNext,
      skipPrevious,
      toggleShuffle,
      playQueueIndex,
      removeFromQueue,
      moveQueueItemUp,
      moveQueueItemDown,
      reorderQueue,
      addToQueue,
      addSongsToQueue,
      playNext,
      advanceQueue,
      stepBack,
      fetchMoreAutoplay,
      setAutoplay,
    }),
    [
      playSong,
      togglePlayPause,
      skipNext,
      skipPrevious,
      toggleShuffle,
      playQueueIndex,
      removeFromQueue,
      moveQueueItemUp,
      moveQueueItemDown,
      reorderQueue,
      addToQueue,
      addSongsToQueue,
      playNext,
      advanceQueue,
      stepBack,
      fetchMoreAutoplay,
      setAutoplay,
    ],
  );
}

export type QueueOperations = ReturnType<typeof useQueueOperations>;
