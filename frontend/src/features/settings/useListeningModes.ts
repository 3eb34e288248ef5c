import { useQuery } from '@tanstack/react-query';
import { fetchListeningModes } from '../../lib/api';

export interface ListeningMode {
  id: string;
  name: string;
  description: string;
  familiarity: number;
  exploration: number;
  recency: number;
}

export const listeningModesKey = ['listeningModes'] as const;

export function useListeningModes() {
  return useQuery({ queryKey: listeningModesKey, queryFn: () => fetchListeningModes<ListeningMode>() });
}

// One batched update: the mode with its three weights.
export function modeChanges(mode: ListeningMode) {
  return {
    listeningMode: mode.id,
    recFamiliarity: mode.familiarity,
    recExploration: mode.exploration,
    recRecency: mode.recency,
  };
}
