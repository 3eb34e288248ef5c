import { useEffect, useRef, useState } from 'react';
import { fetchDebugErrors, type DebugErrorRow } from '../debugApi';
import { isAbort } from '../inspector/queryResult';

interface ErrorList {
  rows: DebugErrorRow[];
  total: number;
  // The server's text of the last failed request.
  failure: string | null;
  setFailure: (text: string | null) => void;
  reload: () => void;
}

// The list for one set of query values; a change aborts the request still
// running. A failed request keeps the old list and reports its text.
export function useErrorList(query: string, onLoaded: (rows: DebugErrorRow[]) => void): ErrorList {
  const [rows, setRows] = useState<DebugErrorRow[]>([]);
  const [total, setTotal] = useState(0);
  const [failure, setFailure] = useState<string | null>(null);
  const [generation, setGeneration] = useState(0);
  const loaded = useRef(onLoaded);
  loaded.current = onLoaded;

  useEffect(() => {
    const controller = new AbortController();
    fetchDebugErrors(query, controller.signal)
      .then((reply) => {
        const list = Array.isArray(reply.rows) ? reply.rows : [];
        setRows(list);
        setTotal(typeof reply.total === 'number' ? reply.total : 0);
        setFailure(null);
        loaded.current(list);
      })
      .catch((error: unknown) => {
        if (isAbort(error) || controller.signal.aborted) return;
        setFailure(error instanceof Error ? error.message : String(error));
      });
    return () => controller.abort();
  }, [query, generation]);

  return { rows, total, failure, setFailure, reload: () => setGeneration((n) => n + 1) };
}
