import { apiFetch, apiGet, apiPost, seg, sendJson } from './client';

export function fetchFlags<T = unknown>(status = 'pending'): Promise<T> {
  return apiFetch(`/api/admin/flags?status=${encodeURIComponent(status)}`, undefined, 'Failed to fetch flags');
}

export async function resolveSongFlag<T = unknown>(flagId: string, action: string): Promise<T> {
  return sendJson('POST', `/api/admin/flags/songs/${seg(flagId)}/resolve`, { action }, 'Failed to resolve song flag');
}

export async function resolveAlbumFlag<T = unknown>(flagId: string, action: string): Promise<T> {
  return sendJson(
    'POST',
    `/api/admin/flags/albums/${seg(flagId)}/resolve`,
    { action },
    'Failed to resolve album flag',
  );
}

export function fetchOverviewCounts<T = unknown>(): Promise<T> {
  return apiFetch('/api/admin/overview-counts', undefined, 'Failed to load overview counts');
}

export async function deleteSong<T = unknown>(id: string): Promise<T> {
  return apiFetch(`/api/admin/delete-song/${seg(id)}`, { method: 'POST' }, 'Failed to delete song');
}

export interface LibrarySearchArtist {
  id: string;
  name: string;
}

export interface LibrarySearchAlbum {
  id: string;
  name: string;
  artist?: string;
  artistId?: string;
}

export interface LibrarySearchReply {
  artists?: LibrarySearchArtist[];
  albums?: LibrarySearchAlbum[];
}

export function searchLibrary(q: string): Promise<LibrarySearchReply> {
  return apiFetch(`/api/admin/library/search?q=${encodeURIComponent(q)}`, undefined, 'Failed to search library');
}

export async function updateSongMetadata<T = unknown>(id: string, changes: Record<string, unknown>): Promise<T> {
  return sendJson('POST', `/api/admin/songs/${seg(id)}/metadata`, changes, 'Failed to update song metadata');
}

export async function updateSongGenres<T = unknown>(id: string, genres: string[]): Promise<T> {
  return sendJson('POST', `/api/admin/songs/${seg(id)}/genres`, { genres }, 'Failed to update song genres');
}

export function fetchMissingGenres<T = unknown>({ limit, offset }: { limit?: number; offset: number }): Promise<T> {
  const params = new URLSearchParams();
  if (limit !== undefined) params.set('limit', String(limit));
  params.set('offset', String(offset));
  return apiFetch(`/api/admin/issues/missing-genres?${params}`, undefined, 'Failed to fetch genre issues');
}

export function fetchAdminSettings<T = Record<string, unknown>>(): Promise<T> {
  return apiFetch('/api/admin/settings', undefined, 'Failed to fetch settings');
}

export function saveAdminSettings<T = Record<string, unknown>>(settings: Record<string, unknown>): Promise<T> {
  return sendJson('PUT', '/api/admin/settings', settings, 'Failed to save settings');
}

// The console's own calls go through the generic wrappers, so a failure shows
// the server's "error" text or the URL with the status.
export function fetchAdminStats<T = unknown>(): Promise<T> {
  return apiGet<T>('/api/admin/stats');
}

export async function fetchPendingFiles<T = unknown>(): Promise<T[]> {
  const reply = await apiGet<{ files?: unknown }>('/api/admin/pending');
  return Array.isArray(reply.files) ? (reply.files as T[]) : [];
}

export function startIngest<T = unknown>(): Promise<T> {
  return apiPost<T>('/api/admin/process');
}

export function startEnrichment<T = unknown>(provider: string, mode: string): Promise<T> {
  const query = new URLSearchParams({ mode, provider });
  return apiPost<T>(`/api/admin/enrich?${query}`);
}

export function startLoudnessAnalysis<T = unknown>(mode: string): Promise<T> {
  return apiPost<T>(`/api/admin/normalize?${new URLSearchParams({ mode })}`);
}

export function reprocessPendingFile<T = unknown>(
  id: string,
  metadata: { title: string; artist: string; album: string },
): Promise<T> {
  return apiPost<T>(`/api/admin/pending/${seg(id)}/reprocess`, metadata);
}

export function deletePendingFile<T = unknown>(id: string): Promise<T> {
  return apiPost<T>(`/api/admin/pending/${seg(id)}/delete`);
}
