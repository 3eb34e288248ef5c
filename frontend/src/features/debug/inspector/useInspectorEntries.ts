import { useCallback, useEffect, useRef, useState } from 'react';
import { newAutoEntries, pinnedQueries, type InspectorEntry } from './inspectorEntries';
import { fetchDatabaseTables, isAbort, runInspectorQuery, type QueryResult } from './queryResult';

export interface EntryState {
  result?: QueryResult;
  loading: boolean;
}

// The entries with their last results. Entries of one sequence run one after
// another; starting a sequence again aborts its previous run, and leaving the
// page aborts them all.
export function useInspectorEntries() {
  const [entries, setEntries] = useState<InspectorEntry[]>(() => [...pinnedQueries]);
  const [states, setStates] = useState<Record<string, EntryState>>({});
  const sequences = useRef(new Map<string, AbortController>());
  // Only the newest run of an entry may write its state.
  const runIds = useRef(new Map<string, number>());

  const patch = (key: string, change: Partial<EntryState>) =>
    setStates((previous) => ({ ...previous, [key]: { ...(previous[key] ?? { loading: false }), ...change } }));

  const runEntry = useCallback(async (entry: InspectorEntry, signal: AbortSignal) => {
    const runId = (runIds.current.get(entry.key) ?? 0) + 1;
    runIds.current.set(entry.key, runId);
    const current = () => runIds.current.get(entry.key) === runId;
    patch(entry.key, { loading: true });
    try {
      const result = await runInspectorQuery(entry.query, signal);
      if (current()) patch(entry.key, { result, loading: false });
    } catch (error) {
      if (current()) patch(entry.key, { loading: false });
      if (!isAbort(error) && !signal.aborted) throw error;
    }
  }, []);

  const runSequence = useCallback(
    async (name: string, list: readonly InspectorEntry[]) => {
      sequences.current.get(name)?.abort();
      const controller = new AbortController();
      sequences.current.set(name, controller);
      try {
        for (const entry of list) {
          if (controller.signal.aborted) return;
          await runEntry(entry, controller.signal);
        }
      } finally {
        if (sequences.current.get(name) === controller) sequences.current.delete(name);
      }
    },
    [runEntry],
  );

  useEffect(() => {
    const all = sequences.current;
    const listing = new AbortController();
    all.set('tables', listing);
    fetchDatabaseTables(listing.signal)
      .then((tables) => setEntries((previous) => [...previous, ...newAutoEntries(tables, previous)]))
      .catch((error: unknown) => {
        if (!isAbort(error)) console.warn('Failed to fetch tables', error);
      });
    void runSequence('pinned', pinnedQueries);
    return () => {
      all.forEach((controller) => controller.abort());
      all.clear();
    };
  }, [runSequence]);

  const autoEntries = entries.filter((entry) => !entry.pinned);
  return {
    entries,
    states,
    reloadPinned: () => void runSequence('pinned', pinnedQueries),
    loadAuto: () => void runSequence('auto', autoEntries),
    runOne: (entry: InspectorEntry) => void runSequence(`entry:${entry.key}`, [entry]),
  };
}
