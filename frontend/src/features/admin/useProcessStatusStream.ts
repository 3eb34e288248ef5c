import { useQueryClient } from '@tanstack/react-query';
import { useEffect, useState } from 'react';
import type { AdminStats, EnrichStatus, JobStatusEvent, NormalizeStatus, ProcessStatus } from '../../lib/adminTypes';
import { adminQueryKeys } from '../../lib/queries';
import { freshStreamMemory, patchStats, readFrame } from './statusFrames';

export const processStatusUrl = '/api/admin/process-status';

export interface JobStatuses {
  processStatus?: ProcessStatus;
  enrichStatus?: EnrichStatus;
  normalizeStatus?: NormalizeStatus;
}

function parseFrame(data: unknown): JobStatusEvent | undefined {
  if (typeof data !== 'string') return undefined;
  try {
    const value: unknown = JSON.parse(data);
    return value && typeof value === 'object' ? (value as JobStatusEvent) : undefined;
  } catch {
    return undefined;
  }
}

// The live job progress while the console is shown. After an error the
// stream stays closed: the panels keep their last state and "Refresh" still
// reloads the statistics.
export function useProcessStatusStream(): JobStatuses {
  const client = useQueryClient();
  const [statuses, setStatuses] = useState<JobStatuses>({});

  useEffect(() => {
    const source = new EventSource(processStatusUrl, { withCredentials: true });
    let memory = freshStreamMemory;
    source.onmessage = (event: MessageEvent) => {
      const frame = parseFrame(event.data);
      if (!frame) return;
      setStatuses({
        processStatus: frame.status,
        enrichStatus: frame.enrichStatus,
        normalizeStatus: frame.normalizeStatus,
      });
      client.setQueryData<AdminStats>(adminQueryKeys.stats, (stats) => (stats ? patchStats(stats, frame) : stats));
      const effects = readFrame(memory, frame);
      memory = effects.memory;
      if (effects.refetchPending) void client.invalidateQueries({ queryKey: adminQueryKeys.pending });
      if (effects.ingestEnded) {
        void client.invalidateQueries({ queryKey: adminQueryKeys.stats });
        void client.invalidateQueries({ queryKey: adminQueryKeys.overviewCounts });
      }
      if (effects.enrichmentEnded) {
        void client.invalidateQueries({ queryKey: adminQueryKeys.overviewCounts });
        void client.invalidateQueries({ queryKey: adminQueryKeys.missingGenresPrefix });
      }
    };
    source.onerror = () => source.close();
    return () => source.close();
  }, [client]);

  return statuses;
}
