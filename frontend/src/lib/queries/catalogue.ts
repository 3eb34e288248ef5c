import { useQuery } from '@tanstack/react-query';
import { fetchAlbums, fetchHomeSections, fetchLibraryCollections, fetchSearchResults } from '../api';
import { fiveMinutes, searchFreshness } from './queryClient';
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

export function useHomeSections<T = unknown>() {
  return useQuery({
    queryKey: queryKeys.homeSections(homeSectionCount),
    queryFn: () => fetchHomeSections<T>(homeSectionCount),
    staleTime: fiveMinutes,
    refetchInterval: fiveMinutes,
  });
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
