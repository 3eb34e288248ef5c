import { useEffect, useState } from 'react';
import { CustomQueryPanel } from './CustomQueryPanel';
import { customQueryKey } from './inspectorEntries';
import { InspectorSidebar } from './InspectorSidebar';
import { QueryResultPanel } from './QueryResultPanel';
import { confirmAndDropTable } from './tableDrop';
import { useInspectorEntries } from './useInspectorEntries';

const headerButton = 'rounded bg-neutral-800 px-3 py-1.5 text-sm hover:bg-neutral-700';

export function DatabaseInspector() {
  const { entries, states, reloadPinned, loadAuto, runOne } = useInspectorEntries();
  const [selected, setSelected] = useState('songs');

  useEffect(() => {
    if (selected === customQueryKey || entries.some((entry) => entry.key === selected)) return;
    setSelected(entries[0]?.key ?? customQueryKey);
  }, [entries, selected]);

  const entry = entries.find((candidate) => candidate.key === selected);
  return (
    <div className="flex h-full flex-col gap-4 p-6">
      <header className="flex items-center gap-3">
        <h1 className="text-2xl font-bold">Database Inspector</h1>
        <div className="ml-auto flex gap-2">
          <button type="button" onClick={reloadPinned} className={headerButton}>
            Reload Pinned
          </button>
          <button type="button" onClick={loadAuto} className={headerButton}>
            Load Auto
          </button>
        </div>
      </header>
      <div className="flex min-h-0 flex-1 gap-4">
        <InspectorSidebar entries={entries} states={states} selected={selected} onSelect={setSelected} />
        <div className="min-w-0 flex-1 overflow-hidden">
          {/* The custom query keeps its text and result while entries are viewed. */}
          <div hidden={selected !== customQueryKey}>
            <CustomQueryPanel />
          </div>
          {entry && (
            <QueryResultPanel
              key={entry.key}
              title={entry.title}
              result={states[entry.key]?.result}
              loading={!!states[entry.key]?.loading}
              actions={{
                query: entry.query,
                onRun: () => runOne(entry),
                onDelete: () => void confirmAndDropTable(entry.table),
              }}
            />
          )}
        </div>
      </div>
    </div>
  );
}
