import { QueryClient } from '@tanstack/react-query';

// Freshness times of the shared server state, in milliseconds.
export const fiveMinutes = 300_000;
export const oneMinute = 60_000;
export const searchFreshness = 30_000;

// One query client per page: a failed query is tried once more, data stays
// fresh for five minutes, a regained focus refetches nothing; mutations are
// never retried.
export function createQueryClient(): QueryClient {
  return new QueryClient({
    defaultOptions: {
      queries: { retry: 1, staleTime: fiveMinutes, refetchOnWindowFocus: false },
      mutations: { retry: false },
    },
  });
}
