import { CellValue } from './CellValue';
import type { QueryResult } from './queryResult';

interface EntryActions {
  query: string;
  onRun: () => void;
  onDelete: () => void;
}

interface Props {
  title: string;
  result?: QueryResult;
  loading: boolean;
  // Entries have a statement line and their buttons; the custom query's
  // result panel has neither.
  actions?: EntryActions;
}

function ResultTable({ columns, rows }: { columns: string[]; rows: Record<string, unknown>[] }) {
  return (
    <div className="max-h-[calc(100vh-16rem)] overflow-auto rounded border border-neutral-800">
      <table className="min-w-full text-left text-sm">
        <thead className="sticky top-0 bg-neutral-900">
          <tr>
            {columns.map((column) => (
              <th key={column} scope="col" className="whitespace-nowrap px-3 py-2 font-semibold text-neutral-300">
                {column}
              </th>
            ))}
          </tr>
        </thead>
        <tbody>
          {rows.map((row, index) => (
            <tr key={index} className="border-t border-neutral-800 align-top hover:bg-neutral-900/60">
              {columns.map((column) => (
                <td key={column} className="max-w-md break-words px-3 py-1.5">
                  <CellValue value={row[column]} />
                </td>
              ))}
            </tr>
          ))}
        </tbody>
      </table>
    </div>
  );
}

function PanelBody({ result, loading }: { result?: QueryResult; loading: boolean }) {
  if (loading) {
    return (
      <div className="flex items-center gap-2 p-6 text-sm text-neutral-400" role="status">
        <span className="h-4 w-4 animate-spin rounded-full border-2 border-neutral-600 border-t-white" />
        Loading...
      </div>
    );
  }
  if (!result) return <p className="p-6 text-sm text-neutral-500">Not loaded</p>;
  if (!result.ok) {
    return (
      <div className="rounded border border-red-800 bg-red-950/40 p-4 text-sm" role="alert">
        <p className="font-semibold text-red-300">Query Error</p>
        <p className="mt-1 whitespace-pre-wrap font-mono text-red-200">{result.error}</p>
      </div>
    );
  }
  return <ResultTable columns={result.columns} rows={result.rows} />;
}

export function QueryResultPanel({ title, result, loading, actions }: Props) {
  return (
    <section aria-label={title} className="flex min-w-0 flex-col gap-3">
      <header className="flex items-center gap-3">
        <h2 className="text-lg font-semibold">{title}</h2>
        {result?.ok && (
          <span className="rounded-full bg-neutral-800 px-2 py-0.5 text-xs text-neutral-300">{result.rows.length} rows</span>
        )}
        {actions && (
          <div className="ml-auto flex gap-2">
            <button
              type="button"
              onClick={actions.onDelete}
              className="rounded bg-red-900 px-3 py-1 text-sm text-red-100 hover:bg-red-800"
            >
              Delete Table
            </button>
            <button
              type="button"
              onClick={actions.onRun}
              disabled={loading}
              className="rounded bg-neutral-700 px-3 py-1 text-sm hover:bg-neutral-600 disabled:opacity-50"
            >
              {loading ? 'Running...' : 'Run'}
            </button>
          </div>
        )}
      </header>
      {actions && (
        <p className="truncate font-mono text-xs text-neutral-500" title={actions.query}>
          {actions.query}
        </p>
      )}
      <PanelBody result={result} loading={loading} />
    </section>
  );
}
