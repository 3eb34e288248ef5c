import { createContext, useCallback, useMemo, useState, type ReactNode } from 'react';
import { useRequiredContext } from './guard';

export interface FlaggedSongs {
  flag: (songId: string, flagId: string) => void;
  unflag: (songId: string) => void;
  isFlagged: (songId: string) => boolean;
  getFlag: (songId: string) => string | undefined;
}

const FlaggedContext = createContext<FlaggedSongs | null>(null);

// The songs flagged during this page session, kept in memory only.
export function FlaggedProvider({ children }: { children: ReactNode }) {
  const [flags, setFlags] = useState<ReadonlyMap<string, string>>(new Map());

  const flag = useCallback((songId: string, flagId: string) => {
    setFlags((current) => {
      if (current.get(songId) === flagId) return current;
      const next = new Map(current);
      next.set(songId, flagId);
      return next;
    });
  }, []);

  const unflag = useCallback((songId: string) => {
    setFlags((current) => {
      if (!current.has(songId)) return current;
      const next = new Map(current);
      next.delete(songId);
      return next;
    });
  }, []);

  const value = useMemo(
    () => ({
      flag,
      unflag,
      isFlagged: (songId: string) => flags.has(songId),
      getFlag: (songId: string) => flags.get(songId),
    }),
    [flags, flag, unflag],
  );
  return <FlaggedContext.Provider value={value}>{children}</FlaggedContext.Provider>;
}

export function useFlaggedSongs(): FlaggedSongs {
  return useRequiredContext(FlaggedContext, 'useFlaggedSongs must be used within a FlaggedProvider');
}
