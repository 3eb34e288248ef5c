import type { AdminStats, JobStatusEvent } from '../../lib/adminTypes';

// What the stream remembers between two frames: the pending count last seen
// (0 before the first frame) and whether the enrichment was running.
export interface StreamMemory {
  pendingCount: number;
  enrichRunning: boolean;
}

export const freshStreamMemory: StreamMemory = { pendingCount: 0, enrichRunning: false };

export interface FrameEffects {
  memory: StreamMemory;
  refetchPending: boolean;
  enrichmentEnded: boolean;
}

export function readFrame(memory: StreamMemory, frame: JobStatusEvent): FrameEffects {
  const pendingCount = typeof frame.pendingCount === 'number' ? frame.pendingCount : memory.pendingCount;
  const enrichRunning = frame.enrichStatus?.running === true;
  return {
    memory: { pendingCount, enrichRunning },
    refetchPending: pendingCount !== memory.pendingCount,
    enrichmentEnded: memory.enrichRunning && !enrichRunning,
  };
}

// The cached statistics follow the stream; frames sent while a job runs carry
// no storage figure, so the last one stays.
export function patchStats(stats: AdminStats, frame: JobStatusEvent): AdminStats {
  return {
    ...stats,
    songCount: frame.readyCount,
    playableCount: frame.readyCount,
    pendingCount: frame.pendingCount,
    processingCount: frame.processingCount,
    storageBytes: typeof frame.storageBytes === 'number' ? frame.storageBytes : stats.storageBytes,
  };
}
