import { useCallback, useState } from 'react';
import { deleteDebugError, deleteOldDebugErrors, type DebugErrorRow } from '../debugApi';
import { ErrorDetailPanel } from './ErrorDetailPanel';
import { ErrorFilters } from './ErrorFilters';
import { ErrorTable } from './ErrorTable';
import { useErrorList } from './useErrorList';
import {
  defaultPageSize,
  emptyFilters,
  hasNext,
  hasPrevious,
  listQuery,
  nextOffset,
  previousOffset,
  type ViewerFilters,
} from './viewerQuery';

const message = (error: unknown) => (error instanceof Error ? error.message : String(error));

export function ErrorViewer() {
  const [filters, setFilters] = useState<ViewerFilters>(emptyFilters);
  const [pageSize, setPageSize] = useState(defaultPageSize);
  const [offset, setOffset] = useState(0);
  const [open, setOpen] = useState<DebugErrorRow | null>(null);
  const searchedId = filters.searchId.trim();

  const openSearched = useCallback(
    (rows: DebugErrorRow[]) => {
      const found = searchedId === '' ? undefined : rows.find((row) => row.id === searchedId);
      if (found) setOpen(found);
    },
    [searchedId],
  );
  const list = useErrorList(listQuery(filters, pageSize, offset), openSearched);

  const changeFilters = (next: ViewerFilters) => {
    setFilters(next);
    setOffset(0);
  };

  const deleteOpen = async () => {
    if (!open || !window.confirm('Are you sure you want to delete this event?')) return;
    try {
      await deleteDebugError(open.id);
      setOpen(null);
      list.reload();
    } catch (error) {
      list.setFailure(message(error));
    }
  };

  const cleanup = async () => {
    const days = window.prompt('Delete events older than how many days?', '30');
    if (days === null) return;
    try {
      const reply = await deleteOldDebugErrors(days);
      window.alert(`Deleted ${typeof reply.deleted === 'number' ? reply.deleted : 0} old events`);
      list.reload();
    } catch (error) {
      list.setFailure(message(error));
    }
  };

  return (
    <div className="flex flex-col gap-4 p-6">
      <header className="flex items-center gap-4">
        <div>
          <h1 className="text-2xl font-bold">Debug Errors</h1>
          <p className="text-sm text-neutral-400">Monitor and troubleshoot application errors across all platforms</p>
        </div>
        <button type="button" onClick={() => void cleanup()} className="ml-auto rounded bg-neutral-800 px-3 py-1.5 text-sm hover:bg-neutral-700">
          Cleanup
        </button>
        <div className="text-right">
          <p className="text-xs text-neutral-500">Total Events</p>
          <p className="text-xl font-semibold" data-testid="total-events">
            {list.total}
          </p>
        </div>
      </header>
      <ErrorFilters
        filters={filters}
        onChange={changeFilters}
        onClear={() => changeFilters(emptyFilters)}
        pageSize={pageSize}
        onPageSize={(size) => {
          setPageSize(size);
          setOffset(0);
        }}
        canPrevious={hasPrevious(offset)}
        canNext={hasNext(offset, pageSize, list.total)}
        onPrevious={() => setOffset(previousOffset(offset, pageSize))}
        onNext={() => setOffset(nextOffset(offset, pageSize))}
      />
      {list.failure && (
        <p role="alert" className="rounded border border-red-800 bg-red-950/40 px-3 py-2 text-sm text-red-200">
          {list.failure}
        </p>
      )}
      <ErrorTable rows={list.rows} openId={open?.id ?? null} searchedId={searchedId} onOpen={setOpen} />
      {open && <ErrorDetailPanel row={open} onClose={() => setOpen(null)} onDelete={() => void deleteOpen()} />}
    </div>
  );
}
