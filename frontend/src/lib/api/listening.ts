import type { HintAction, RecommendationHintsReply, RecordListenRequest, UserPreferences } from '../types';
import { apiFetch, jsonHeaders, seg, sendJson } from './client';

export async function fetchListeningModes<T = unknown>(): Promise<T[]> {
  const reply = await apiFetch<{ modes: T[] }>(
    '/api/user/listening-modes',
    undefined,
    'Failed to fetch listening modes',
  );
  return reply.modes;
}

export function fetchUserPreferences(): Promise<UserPreferences> {
  return apiFetch('/api/user/preferences', undefined, 'Failed to fetch user preferences');
}

export function updateUserPreferences(changes: Partial<UserPreferences>): Promise<UserPreferences> {
  return sendJson('PUT', '/api/user/preferences', changes, 'Failed to update user preferences');
}

export async function recordListen(listen: RecordListenRequest, signal?: AbortSignal): Promise<void> {
  await apiFetch('/api/listen', { method: 'POST', headers: jsonHeaders, body: JSON.stringify(listen), signal });
}

export function fetchHomeSections<T = unknown>(count = 12): Promise<T> {
  return apiFetch(`/api/home?count=${count}`, undefined, 'Failed to fetch home sections');
}

export function fetchInsightsOverview<T = unknown>(mode?: string): Promise<T> {
  const url = mode ? `/api/insights/overview?${new URLSearchParams({ mode })}` : '/api/insights/overview';
  return apiFetch(url, undefined, 'Failed to fetch insights');
}

export function fetchRecommendationHints(): Promise<RecommendationHintsReply> {
  return apiFetch('/api/recommend/hints', undefined, 'Failed to fetch recommendation hints');
}

export async function putSongHint(songId: string, action: HintAction): Promise<void> {
  await sendJson(
    'PUT',
    `/api/recommend/hints/song/${seg(songId)}`,
    { action },
    'Failed to update song recommendation hint',
  );
}

export async function putArtistHint(artistId: string, action: HintAction): Promise<void> {
  await sendJson(
    'PUT',
    `/api/recommend/hints/artist/${seg(artistId)}`,
    { action },
    'Failed to update artist recommendation hint',
  );
}
