import { useQuery } from '@tanstack/react-query';
import { fetchSearchHistory } from '../../lib/api';
import { fiveMinutes } from '../../lib/queries';

// Its own first key word: no search term's key (["search", term]) can equal it.
export const searchHistoryKey = ['searchHistory'] as const;

export function useSearchHistory(enabled: boolean) {
  return useQuery({
    queryKey: searchHistoryKey,
    queryFn: fetchSearchHistory,
    enabled,
    staleTime: fiveMinutes,
    refetchInterval: fiveMinutes,
    refetchIntervalInBackground: false,
  });
}
