import { QueryClient } from '@tanstack/react-query';

// Freshness times of the shared server state, in milliseconds.
export const fiveMinutes = 300_000;
export const oneMinute = 60_000;
export const searchFreshness = 30_000;

// One query client per page: a failed query is tried once more, data stays
// fresh for five minutes, a regained focus refetches nothing; mutations are
// never retried.
//
// Requests go out whatever navigator.onLine says: the server is this page's
// own origin, and a machine with only loopback up (Wi-Fi off, playing from its
// own server) reports offline while the server answers. Offline for real, the
// request reaches the service worker, which answers reads from its cache; a
// read it has no copy of fails, and the screen says so instead of waiting
// (with 'offlineFirst' that failure's retry would pause, loading for ever).
export const sameOriginNetworkMode = 'always' as const;

export function createQueryClient(): QueryClient {
  return new QueryClient({
    defaultOptions: {
      queries: { retry: 1, staleTime: fiveMinutes, refetchOnWindowFocus: false, networkMode: sameOriginNetworkMode },
      mutations: { retry: false, networkMode: sameOriginNetworkMode },
    },
  });
}
