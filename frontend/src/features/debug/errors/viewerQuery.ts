// The client-error viewer's filters and paging, and how rows are written.

export interface ViewerFilters {
  platform: string;
  q: string;
  page: string;
  appVersion: string;
  searchId: string;
}

export const emptyFilters: ViewerFilters = { platform: '', q: '', page: '', appVersion: '', searchId: '' };

export const viewerPlatforms = ['web', 'ios', 'android', 'desktop'] as const;
export const pageSizes = [25, 50, 100] as const;
export const defaultPageSize = 50;

const filterKeys = Object.keys(emptyFilters) as (keyof ViewerFilters)[];

export function hasFilters(filters: ViewerFilters): boolean {
  return filterKeys.some((key) => filters[key] !== '');
}

// The query values of the list request: each filter only when set, the page
// always.
export function listQuery(filters: ViewerFilters, limit: number, offset: number): string {
  const params = new URLSearchParams();
  for (const key of filterKeys) if (filters[key] !== '') params.set(key, filters[key]);
  params.set('limit', String(limit));
  params.set('offset', String(offset));
  return params.toString();
}

export const previousOffset = (offset: number, pageSize: number) => Math.max(0, offset - pageSize);
export const nextOffset = (offset: number, pageSize: number) => offset + pageSize;
export const hasPrevious = (offset: number) => offset > 0;
export const hasNext = (offset: number, pageSize: number, total: number) => offset + pageSize < total;

const timeFormat: Intl.DateTimeFormatOptions = {
  month: 'short',
  day: 'numeric',
  hour: '2-digit',
  minute: '2-digit',
  second: '2-digit',
};

// Stored times are Unix seconds.
export function formatEventTime(seconds: number): string {
  return new Date(seconds * 1000).toLocaleString(undefined, timeFormat);
}

// The stored context as compact JSON; text that does not parse is shown as stored.
export function contextText(contextJson: string): string {
  try {
    return JSON.stringify(JSON.parse(contextJson));
  } catch {
    return contextJson;
  }
}
