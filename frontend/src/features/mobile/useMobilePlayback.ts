import { useCallback, useMemo, useRef, useState } from 'react';
import type { SongItem } from '../../lib/types';
import { usePlaybackSync, type QueueMoves } from '../sync/usePlaybackSync';
import { useQueueOperations } from '../player/useQueueOperations';
import { useQueueStore, type ListenSource } from '../player/useQueueStore';
import { addBeforeAutoplay, insertNext, isPlayable } from './mobileQueue';

// The phone's queue state: the desktop's store, sync and operations, with the
// phone's rules on top. Queue edits are refused on a passive device (they
// would be lost with the next snapshot), and previous on the first entry
// restarts the song.
export function useMobilePlayback() {
  const store = useQueueStore();
  const autoplayAdded = useRef<Set<string>>(new Set());
  const clearAutoplayAdded = useCallback(() => {
    autoplayAdded.current = new Set();
  }, []);
  const moves = useRef<QueueMoves>({ advanceQueue: () => {}, stepBack: () => {} });
  const sync = usePlaybackSync(store, moves, { onQueueReplaced: clearAutoplayAdded });
  const base = useQueueOperations(store, sync, {
    onAutoplayAdded: (songs) => {
      autoplayAdded.current = new Set([...autoplayAdded.current, ...songs.map((song) => song.id)]);
    },
  });
  const { isActiveNow, isWaiting, issueCommand } = sync;

  // A restart of the current song, handed to the player like a forced seek.
  const [restartSeek, setRestartSeek] = useState<number | null>(null);

  const stepBack = useCallback(() => {
    const s = store.read();
    if (s.queueIndex > 0) {
      base.stepBack();
      return;
    }
    store.update({ listenSource: 'player' });
    setRestartSeek(0);
  }, [store, base]);

  const skipPrevious = useCallback(() => {
    if (isWaiting()) return;
    void issueCommand({ command: 'previous' });
    if (isActiveNow()) stepBack();
  }, [issueCommand, isActiveNow, isWaiting, stepBack]);

  moves.current = { advanceQueue: base.advanceQueue, stepBack };

  const playSong = useCallback(
    (song: SongItem, list: SongItem[] | null | undefined, listenSource: ListenSource = 'player') => {
      clearAutoplayAdded();
      base.playSong(song, list, listenSource);
    },
    [base, clearAutoplayAdded],
  );

  const addToQueue = useCallback(
    (song: SongItem) => {
      if (!isActiveNow() || !isPlayable(song)) return;
      store.update((s) => ({ queue: addBeforeAutoplay(s.queue, s.queueIndex, song, autoplayAdded.current) }));
    },
    [store, isActiveNow],
  );

  const playNext = useCallback(
    (song: SongItem) => {
      if (!isActiveNow() || !isPlayable(song)) return;
      store.update((s) => ({ queue: insertNext(s.queue, s.queueIndex, song) }));
    },
    [store, isActiveNow],
  );

  const { toggleShuffle: baseShuffle, removeFromQueue: baseRemove, reorderQueue: baseReorder } = base;
  const toggleShuffle = useCallback(() => {
    if (isActiveNow()) baseShuffle();
  }, [isActiveNow, baseShuffle]);
  const removeFromQueue = useCallback(
    (index: number) => {
      if (isActiveNow()) baseRemove(index);
    },
    [isActiveNow, baseRemove],
  );
  const reorderQueue = useCallback(
    (from: number, to: number) => {
      if (isActiveNow()) baseReorder(from, to);
    },
    [isActiveNow, baseReorder],
  );

  const ops = useMemo(
    () => ({
      playSong,
      togglePlayPause: base.togglePlayPause,
      skipNext: base.skipNext,
      skipPrevious,
      toggleShuffle,
      playQueueIndex: base.playQueueIndex,
      removeFromQueue,
      reorderQueue,
      addToQueue,
      playNext,
      advanceQueue: base.advanceQueue,
      stepBack,
      fetchMoreAutoplay: base.fetchMoreAutoplay,
      setAutoplay: base.setAutoplay,
    }),
    [base, playSong, skipPrevious, toggleShuffle, removeFromQueue, reorderQueue, addToQueue, playNext, stepBack],
  );

  return {
    state: store.state,
    store,
    sync,
    ops,
    restartSeek,
    onRestartApplied: useCallback(() => setRestartSeek(null), []),
  };
}

export type MobilePlayback = ReturnType<typeof useMobilePlayback>;
