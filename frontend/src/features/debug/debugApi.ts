import { apiFetch, apiPost, seg } from '../../lib/api';

// The administrator's own SQL goes to the server as typed: the inspector routes
// are there to run it, and the server accepts only SELECT there.
export function postInspectorQuery(query: string, signal?: AbortSignal): Promise<unknown> {
  return apiPost('/api/admin/dbg/db-query', { query }, signal);
}

export function postInspectorDelete(query: string): Promise<unknown> {
  return apiPost('/api/admin/dbg/db-delete', { query });
}

export interface DebugErrorRow {
  id: string;
  platform: string;
  app_version?: string | null;
  page?: string | null;
  name?: string | null;
  message: string;
  stack_preview?: string | null;
  user_agent?: string | null;
  context_json?: string | null;
  created_at: number;
}

export interface DebugErrorPage {
  rows?: DebugErrorRow[] | null;
  total?: number;
}

export function fetchDebugErrors(query: string, signal?: AbortSignal): Promise<DebugErrorPage> {
  return apiFetch(`/api/admin/debug/errors?${query}`, { signal }, 'Failed to load error reports');
}

export function deleteDebugError(id: string): Promise<unknown> {
  return apiFetch(`/api/admin/debug/errors/${seg(id)}`, { method: 'DELETE' }, 'Failed to delete event');
}

// The entered text is encoded, so it cannot add query values of its own.
export function deleteOldDebugErrors(days: string): Promise<{ deleted?: number }> {
  return apiFetch(
    `/api/admin/debug/errors?days=${encodeURIComponent(days)}`,
    { method: 'DELETE' },
    'Failed to delete old events',
  );
}
