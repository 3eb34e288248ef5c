import { useMutation, useQuery, useQueryClient } from '@tanstack/react-query';
import { useMemo } from 'react';
import { fetchRecommendationHints, putArtistHint, putSongHint } from '../api';
import type { HintAction, RecommendationHintsReply } from '../types';
import { oneMinute } from './queryClient';
import { invalidateAfter } from './invalidation';
import { recommendationHintsKey } from './queryKeys';

export interface HintState {
  action: HintAction;
  weight: number;
}

export function songHintMap(reply: RecommendationHintsReply | undefined): Map<string, HintState> {
  const map = new Map<string, HintState>();
  for (const hint of reply?.songHints ?? []) map.set(hint.songId, { action: hint.action, weight: hint.weight });
  return map;
}

// An explicit hint wins over an inferred one.
export function artistHintMap(reply: RecommendationHintsReply | undefined): Map<string, HintState> {
  const bySource = new Map<string, { explicit?: number; inferred?: number }>();
  for (const hint of reply?.artistHints ?? []) {
    const entry = bySource.get(hint.artistId) ?? {};
    if (hint.source === 'explicit') entry.explicit = hint.weight;
    else if (hint.source === 'inferred') entry.inferred = hint.weight;
    bySource.set(hint.artistId, entry);
  }
  const map = new Map<string, HintState>();
  for (const [artistId, entry] of bySource) {
    const weight = entry.explicit ?? entry.inferred ?? 0;
    map.set(artistId, { weight, action: weight > 0 ? 'more' : weight < 0 ? 'less' : 'clear' });
  }
  return map;
}

export function useRecommendationHints() {
  const client = useQueryClient();
  const query = useQuery({
    queryKey: recommendationHintsKey,
    queryFn: fetchRecommendationHints,
    staleTime: oneMinute,
  });
  const afterChange = () => invalidateAfter(client, { kind: 'recommendationHintChanged' });
  const setSongHint = useMutation({
    mutationFn: ({ songId, action }: { songId: string; action: HintAction }) => putSongHint(songId, action),
    onSuccess: afterChange,
  });
  const setArtistHint = useMutation({
    mutationFn: ({ artistId, action }: { artistId: string; action: HintAction }) => putArtistHint(artistId, action),
    onSuccess: afterChange,
  });
  const songHints = useMemo(() => songHintMap(query.data), [query.data]);
  const artistHints = useMemo(() => artistHintMap(query.data), [query.data]);
  return { query, songHints, artistHints, setSongHint, setArtistHint };
}
