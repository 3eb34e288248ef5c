import { postInspectorQuery } from '../debugApi';
import { tableListingQuery, type DatabaseTable } from './inspectorEntries';

export type QueryResult =
  | { ok: true; columns: string[]; rows: Record<string, unknown>[] }
  | { ok: false; error: string };

export const noDataColumn = 'no data returned';

const isObject = (value: unknown): value is Record<string, unknown> =>
  typeof value === 'object' && value !== null && !Array.isArray(value);

// The server writes each row's keys sorted by name, so the first row's key
// order is the column order.
export function normalizeQueryResult(reply: unknown): QueryResult {
  if (isObject(reply) && reply.error !== undefined && reply.error !== null) {
    return { ok: false, error: typeof reply.error === 'string' ? reply.error : JSON.stringify(reply.error) };
  }
  const data = isObject(reply) ? reply.data : undefined;
  if (Array.isArray(data) && data.length > 0 && data.every(isObject)) {
    return { ok: true, columns: Object.keys(data[0]), rows: data };
  }
  return { ok: true, columns: [noDataColumn], rows: [] };
}

// By name: the abort error may come from another realm than this page's DOMException.
export function isAbort(error: unknown): boolean {
  return typeof error === 'object' && error !== null && (error as { name?: unknown }).name === 'AbortError';
}

// Never rejects except on abort: a failed request becomes an error result.
export async function runInspectorQuery(statement: string, signal?: AbortSignal): Promise<QueryResult> {
  try {
    return normalizeQueryResult(await postInspectorQuery(statement, signal));
  } catch (error) {
    if (isAbort(error) || signal?.aborted) throw error;
    return { ok: false, error: error instanceof Error ? error.message : String(error) };
  }
}

export async function fetchDatabaseTables(signal?: AbortSignal): Promise<DatabaseTable[]> {
  const result = await runInspectorQuery(tableListingQuery, signal);
  if (!result.ok) throw new Error(result.error);
  return result.rows
    .filter((row) => typeof row.name === 'string' && row.name !== '')
    .map((row) => ({ name: row.name as string, type: row.type === 'view' ? 'view' : 'table' }));
}
