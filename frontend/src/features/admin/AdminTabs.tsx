import clsx from 'clsx';

export type AdminTabId = 'overview' | 'configuration' | 'library' | 'metadata' | 'reports' | 'issues';

export interface AdminTab {
  id: AdminTabId;
  label: string;
  count?: number;
}

export function AdminTabs({ tabs, current, onSelect }: { tabs: AdminTab[]; current: AdminTabId; onSelect: (id: AdminTabId) => void }) {
  return (
    <div role="tablist" aria-label="Administration" className="mb-6 flex flex-wrap gap-1 border-b border-neutral-800">
      {tabs.map((tab) => (
        <button
          key={tab.id}
          type="button"
          role="tab"
          aria-selected={tab.id === current}
          onClick={() => onSelect(tab.id)}
          className={clsx(
            'flex items-center gap-2 border-b-2 px-4 py-2 text-sm',
            tab.id === current ? 'border-green-500 text-white' : 'border-transparent text-neutral-400 hover:text-white',
          )}
        >
          {tab.label}
          {tab.count !== undefined && tab.count > 0 && (
            <span className="rounded-full bg-green-600 px-2 text-xs text-white">{tab.count}</span>
          )}
        </button>
      ))}
    </div>
  );
}
