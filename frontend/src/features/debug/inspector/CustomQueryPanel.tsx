import { useEffect, useRef, useState } from 'react';
import { defaultCustomQuery } from './inspectorEntries';
import { QueryResultPanel } from './QueryResultPanel';
import { isAbort, runInspectorQuery, type QueryResult } from './queryResult';

export function CustomQueryPanel() {
  const [statement, setStatement] = useState(defaultCustomQuery);
  const [result, setResult] = useState<QueryResult>();
  const [running, setRunning] = useState(false);
  const controller = useRef<AbortController | null>(null);

  useEffect(() => () => controller.current?.abort(), []);

  const execute = async () => {
    controller.current?.abort();
    const own = new AbortController();
    controller.current = own;
    setRunning(true);
    try {
      setResult(await runInspectorQuery(statement, own.signal));
    } catch (error) {
      if (!isAbort(error)) throw error;
    } finally {
      if (controller.current === own) setRunning(false);
    }
  };

  return (
    <div className="flex min-w-0 flex-col gap-4">
      <section aria-label="Custom Query" className="flex flex-col gap-2">
        <div className="flex items-center gap-3">
          <h2 className="text-lg font-semibold">Custom Query</h2>
          <p className="text-sm text-neutral-400">Only SELECT statements are allowed.</p>
          <button
            type="button"
            onClick={() => void execute()}
            disabled={running}
            className="ml-auto rounded bg-green-700 px-3 py-1 text-sm hover:bg-green-600 disabled:opacity-50"
          >
            {running ? 'Running...' : 'Execute Query'}
          </button>
        </div>
        <textarea
          aria-label="SQL statement"
          value={statement}
          onChange={(event) => setStatement(event.target.value)}
          placeholder="SELECT * FROM songs LIMIT 10;"
          spellCheck={false}
          rows={5}
          className="w-full rounded border border-neutral-700 bg-neutral-900 p-2 font-mono text-sm"
        />
      </section>
      <QueryResultPanel title="Query Results" result={result} loading={running} />
    </div>
  );
}
