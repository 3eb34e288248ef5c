import clsx from 'clsx';
import { customQueryKey, type InspectorEntry } from './inspectorEntries';
import type { EntryState } from './useInspectorEntries';

interface Props {
  entries: InspectorEntry[];
  states: Record<string, EntryState>;
  selected: string;
  onSelect: (key: string) => void;
}

function SidebarButton({ text, active, loading, onClick }: { text: string; active: boolean; loading?: boolean; onClick: () => void }) {
  return (
    <button
      type="button"
      onClick={onClick}
      aria-current={active ? 'true' : undefined}
      className={clsx(
        'flex w-full items-center gap-2 truncate rounded px-2 py-1 text-left text-sm',
        active ? 'bg-neutral-700 text-white' : 'text-neutral-300 hover:bg-neutral-800',
      )}
    >
      <span className="min-w-0 flex-1 truncate">{text}</span>
      {loading && <span aria-label="loading" className="h-2 w-2 shrink-0 animate-pulse rounded-full bg-green-400" />}
    </button>
  );
}

function Group({ title, children }: { title: string; children: React.ReactNode }) {
  return (
    <section aria-label={title} className="mb-4">
      <h3 className="mb-1 px-2 text-xs font-semibold uppercase tracking-wide text-neutral-500">{title}</h3>
      {children}
    </section>
  );
}

export function InspectorSidebar({ entries, states, selected, onSelect }: Props) {
  const entryButton = (entry: InspectorEntry) => (
    <SidebarButton
      key={entry.key}
      text={entry.title}
      active={selected === entry.key}
      loading={states[entry.key]?.loading}
      onClick={() => onSelect(entry.key)}
    />
  );
  const autos = entries.filter((entry) => !entry.pinned);
  return (
    <nav aria-label="Inspector entries" className="w-64 shrink-0 overflow-y-auto border-r border-neutral-800 pr-2">
      <Group title="Tools">
        <SidebarButton text="Custom SELECT" active={selected === customQueryKey} onClick={() => onSelect(customQueryKey)} />
      </Group>
      <Group title="Pinned">{entries.filter((entry) => entry.pinned).map(entryButton)}</Group>
      <Group title="Auto">
        {autos.length === 0 ? <p className="px-2 text-sm text-neutral-500">No extra tables discovered.</p> : autos.map(entryButton)}
      </Group>
    </nav>
  );
}
