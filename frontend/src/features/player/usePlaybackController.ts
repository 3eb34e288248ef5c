import { useRef } from 'react';
import { usePlaybackSync, type QueueMoves } from '../sync/usePlaybackSync';
import { useQueueOperations } from './useQueueOperations';
import { useQueueStore } from './useQueueStore';

// The queue state with its operations and the multi-device sync, as one unit
// for a layout (the desktop App, later the phone's).
export function usePlaybackController() {
  const store = useQueueStore();
  const moves = useRef<QueueMoves>({ advanceQueue: () => {}, stepBack: () => {} });
  const sync = usePlaybackSync(store, moves);
  const ops = useQueueOperations(store, sync);
  moves.current = { advanceQueue: ops.advanceQueue, stepBack: ops.stepBack };
  return { state: store.state, store, sync, ops };
}

export type PlaybackController = ReturnType<typeof usePlaybackController>;
