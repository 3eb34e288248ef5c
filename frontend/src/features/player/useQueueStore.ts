import { useCallback, useMemo, useRef, useState } from 'react';
import type { SongItem } from '../../lib/types';
import { AutoplayMode, loadAutoplayMode, loadLastSong, saveAutoplayMode, saveLastSong } from './playerStorage';

export type ListenSource = 'player' | 'search';

export interface QueueState {
  currentSong: SongItem | null;
  isPlaying: boolean;
  queue: SongItem[];
  queueIndex: number;
  listenSource: ListenSource;
  shuffle: boolean;
  autoplay: AutoplayMode;
  songReloadToken: number;
}

export interface QueueStore {
  state: QueueState;
  // The latest state, also between renders: operations that run one after the
  // other read what the previous one wrote.
  read: () => QueueState;
  update: (change: Partial<QueueState> | ((state: QueueState) => Partial<QueueState>)) => void;
}

export function initialQueueState(): QueueState {
  return {
    currentSong: loadLastSong(),
    isPlaying: false,
    queue: [],
    queueIndex: -1,
    listenSource: 'player',
    shuffle: false,
    autoplay: loadAutoplayMode(),
    songReloadToken: 0,
  };
}

export function useQueueStore(): QueueStore {
  const [state, setState] = useState(initialQueueState);
  const latest = useRef(state);

  const read = useCallback(() => latest.current, []);
  const update = useCallback((change: Partial<QueueState> | ((state: QueueState) => Partial<QueueState>)) => {
    const previous = latest.current;
    const patch = typeof change === 'function' ? change(previous) : change;
    const next = { ...previous, ...patch };
    latest.current = next;
    if (next.currentSong && next.currentSong !== previous.currentSong) saveLastSong(next.currentSong);
    if (next.autoplay !== previous.autoplay) saveAutoplayMode(next.autoplay);
    setState(next);
  }, []);

  return useMemo(() => ({ state, read, update }), [state, read, update]);
}
