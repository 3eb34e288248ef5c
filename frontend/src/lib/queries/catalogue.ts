import { useQuery, useQueryClient } from '@tanstack/react-query';
import { useEffect } from 'react';
import { fetchAlbums, fetchHomeSections, fetchLibraryCollections, fetchSearchResults } from '../api';
import { fiveMinutes, searchFreshness } from './queryClient';
import { invalidateAfter } from './invalidation';
import { libraryCollectionsKey, queryKeys } from './queryKeys';

export const homeSectionCount = 12;

export function useAlbums() {
  return useQuery({
    queryKey: queryKeys.albums,
    queryFn: fetchAlbums,
    staleTime: fiveMinutes,
    refetchInterval: fiveMinutes,
  });
}

// The home reply may start a rebuild of the For You playlists on the server,
// which the reply itself cannot show yet; it reports no such thing, so the
// page asks once more a little later (once per page load).
export const forYouFollowUpMs = 8000;
let forYouFollowUpDone = false;

export function useHomeSections<T = unknown>() {
  const client = useQueryClient();
  const query = useQuery({
    queryKey: queryKeys.homeSections(homeSectionCount),
    queryFn: () => fetchHomeSections<T>(homeSectionCount),
    staleTime: fiveMinutes,
    refetchInterval: fiveMinutes,
  });
  const answered = query.isSuccess;
  useEffect(() => {
    if (!answered || forYouFollowUpDone) return;
    const timer = setTimeout(() => {
      forYouFollowUpDone = true;
      void invalidateAfter(client, { kind: 'forYouRefreshed' });
    }, forYouFollowUpMs);
    return () => clearTimeout(timer);
  }, [answered, client]);
  return query;
}

export function useSearch(q: string) {
  return useQuery({
    queryKey: queryKeys.search(q),
    queryFn: () => fetchSearchResults(q),
    enabled: q.trim() !== '',
    staleTime: searchFreshness,
  });
}

export function useLibraryCollections() {
  return useQuery({
    queryKey: libraryCollectionsKey,
    queryFn: fetchLibraryCollections,
    staleTime: fiveMinutes,
    refetchInterval: fiveMinutes,
  });
}
