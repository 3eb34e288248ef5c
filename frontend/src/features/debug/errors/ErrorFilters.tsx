import clsx from 'clsx';
import { hasFilters, pageSizes, viewerPlatforms, type ViewerFilters } from './viewerQuery';

interface Props {
  filters: ViewerFilters;
  onChange: (filters: ViewerFilters) => void;
  onClear: () => void;
  pageSize: number;
  onPageSize: (size: number) => void;
  canPrevious: boolean;
  canNext: boolean;
  onPrevious: () => void;
  onNext: () => void;
}

const field = 'rounded border border-neutral-700 bg-neutral-900 px-2 py-1 text-sm';

function TextFilter({ placeholder, value, onChange }: { placeholder: string; value: string; onChange: (value: string) => void }) {
  return (
    <input
      type="text"
      aria-label={placeholder}
      placeholder={placeholder}
      value={value}
      onChange={(event) => onChange(event.target.value)}
      className={field}
    />
  );
}

export function ErrorFilters(props: Props) {
  const { filters, onChange } = props;
  const set = (key: keyof ViewerFilters) => (value: string) => onChange({ ...filters, [key]: value });
  return (
    <div className="flex flex-wrap items-center gap-2">
      <TextFilter placeholder="Search message..." value={filters.q} onChange={set('q')} />
      <div role="group" aria-label="Platform" className="flex gap-1">
        {[['All', ''], ...viewerPlatforms.map((p) => [p, p])].map(([text, value]) => (
          <button
            key={text}
            type="button"
            aria-pressed={filters.platform === value}
            onClick={() => set('platform')(value)}
            className={clsx(
              'rounded px-2 py-1 text-sm',
              filters.platform === value ? 'bg-white text-black' : 'bg-neutral-800 text-neutral-300 hover:bg-neutral-700',
            )}
          >
            {text}
          </button>
        ))}
      </div>
      <TextFilter placeholder="Page/route..." value={filters.page} onChange={set('page')} />
      <TextFilter placeholder="App version..." value={filters.appVersion} onChange={set('appVersion')} />
      <TextFilter placeholder="Search ID (UUID)..." value={filters.searchId} onChange={set('searchId')} />
      {hasFilters(filters) && (
        <button type="button" onClick={props.onClear} className="text-sm text-neutral-400 underline hover:text-white">
          Clear filters
        </button>
      )}
      <div className="ml-auto flex items-center gap-2">
        <select
          aria-label="Page size"
          value={props.pageSize}
          onChange={(event) => props.onPageSize(Number(event.target.value))}
          className={field}
        >
          {pageSizes.map((size) => (
            <option key={size} value={size}>
              {size} / page
            </option>
          ))}
        </select>
        <button type="button" onClick={props.onPrevious} disabled={!props.canPrevious} className={clsx(field, 'disabled:opacity-40')}>
          Previous
        </button>
        <button type="button" onClick={props.onNext} disabled={!props.canNext} className={clsx(field, 'disabled:opacity-40')}>
          Next
        </button>
      </div>
    </div>
  );
}
