import type { AdminStats, JobStatusEvent } from '../../lib/adminTypes';

// What the stream remembers between two frames: the pending count last seen
// (0 before the first frame) and whether the enrichment and the ingest pass
// were running.
export interface StreamMemory {
  pendingCount: number;
  enrichRunning: boolean;
  processRunning: boolean;
}

export const freshStreamMemory: StreamMemory = { pendingCount: 0, enrichRunning: false, processRunning: false };

export interface FrameEffects {
  memory: StreamMemory;
  refetchPending: boolean;
  enrichmentEnded: boolean;
  // The pass's frames carry no storage figure: the statistics are read
  // again once it ended, so the first import does not leave 0 B shown.
  ingestEnded: boolean;
}

export function readFrame(memory: StreamMemory, frame: JobStatusEvent): FrameEffects {
  const pendingCount = typeof frame.pendingCount === 'number' ? frame.pendingCount : memory.pendingCount;
  const enrichRunning = frame.enrichStatus?.running === true;
  const processRunning = frame.status?.running === true;
  return {
    memory: { pendingCount, enrichRunning, processRunning },
    refetchPending: pendingCount !== memory.pendingCount,
    enrichmentEnded: memory.enrichRunning && !enrichRunning,
    ingestEnded: memory.processRunning && !processRunning,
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
