import { useMutation, useQuery, useQueryClient, type QueryClient } from '@tanstack/react-query';
import {
  apiGet,
  apiPut,
  deletePendingFile,
  fetchAdminStats,
  fetchFlags,
  fetchMissingGenres,
  fetchOverviewCounts,
  fetchPendingFiles,
  reprocessPendingFile,
  resolveAlbumFlag,
  resolveSongFlag,
  startEnrichment,
  startIngest,
  startLoudnessAnalysis,
} from '../api';
import type {
  AdminSettings,
  AdminStats,
  FlagsReply,
  MissingGenresReply,
  OverviewCounts,
  PendingFile,
  PendingMetadata,
} from '../adminTypes';
import { invalidateAfter } from './invalidation';
import { adminQueryKeys } from './queryKeys';

export { adminQueryKeys };

export function useAdminSettings() {
  return useQuery({
    queryKey: adminQueryKeys.settings,
    queryFn: () => apiGet<AdminSettings>('/api/admin/settings'),
  });
}

export function useAdminStats() {
  return useQuery({ queryKey: adminQueryKeys.stats, queryFn: () => fetchAdminStats<AdminStats>() });
}

export function usePendingFiles() {
  return useQuery({ queryKey: adminQueryKeys.pending, queryFn: () => fetchPendingFiles<PendingFile>() });
}

export function useOverviewCounts() {
  return useQuery({
    queryKey: adminQueryKeys.overviewCounts,
    queryFn: () => fetchOverviewCounts<OverviewCounts>(),
  });
}

export function useFlags(status: string) {
  return useQuery({ queryKey: adminQueryKeys.flags(status), queryFn: () => fetchFlags<FlagsReply>(status) });
}

export function useMissingGenres(limit: number, offset: number) {
  return useQuery({
    queryKey: adminQueryKeys.missingGenres(limit, offset),
    queryFn: () => fetchMissingGenres<MissingGenresReply>({ limit, offset }),
  });
}

export function useSaveSettings() {
  const client = useQueryClient();
  return useMutation({
    mutationFn: (settings: AdminSettings) => apiPut<AdminSettings>('/api/admin/settings', settings),
    onSuccess: () => invalidateAfter(client, { kind: 'serverSettingsSaved' }),
  });
}

export function useStartIngest() {
  return useMutation({ mutationFn: () => startIngest() });
}

export function useStartEnrichment() {
  return useMutation({
    mutationFn: ({ provider, mode }: { provider: string; mode: string }) => startEnrichment(provider, mode),
  });
}

export function useStartLoudnessAnalysis() {
  return useMutation({ mutationFn: (mode: string) => startLoudnessAnalysis(mode) });
}

export function useReprocessPendingFile() {
  const client = useQueryClient();
  return useMutation({
    mutationFn: ({ id, metadata }: { id: string; metadata: PendingMetadata }) => reprocessPendingFile(id, metadata),
    onSuccess: () => invalidateAfter(client, { kind: 'pendingFileReprocessed' }),
  });
}

export function useDeletePendingFile() {
  const client = useQueryClient();
  return useMutation({
    mutationFn: (id: string) => deletePendingFile(id),
    onSuccess: () => invalidateAfter(client, { kind: 'pendingFileDeleted' }),
  });
}

function invalidateFlagLists(client: QueryClient) {
  return invalidateAfter(client, { kind: 'flagResolved' });
}

export interface FlagResolution {
  flagId: string;
  action: 'fixed' | 'dismissed';
}

export function useResolveSongFlag() {
  const client = useQueryClient();
  return useMutation({
    mutationFn: ({ flagId, action }: FlagResolution) => resolveSongFlag(flagId, action),
    onSuccess: () => invalidateFlagLists(client),
  });
}

export function useResolveAlbumFlag() {
  const client = useQueryClient();
  return useMutation({
    mutationFn: ({ flagId, action }: FlagResolution) => resolveAlbumFlag(flagId, action),
    onSuccess: () => invalidateFlagLists(client),
  });
}
