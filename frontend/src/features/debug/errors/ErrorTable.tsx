import clsx from 'clsx';
import type { DebugErrorRow } from '../debugApi';
import { PlatformBadge } from './PlatformBadge';
import { formatEventTime } from './viewerQuery';

interface Props {
  rows: DebugErrorRow[];
  openId: string | null;
  searchedId: string;
  onOpen: (row: DebugErrorRow) => void;
}

const columns = ['Time', 'Platform', 'Version', 'Page', 'Message'];

export function ErrorTable({ rows, openId, searchedId, onOpen }: Props) {
  if (rows.length === 0) return <p className="p-6 text-sm text-neutral-500">No errors found for the current filters</p>;
  return (
    <div className="overflow-auto rounded border border-neutral-800">
      <table className="min-w-full text-left text-sm">
        <thead className="sticky top-0 bg-neutral-900">
          <tr>
            {columns.map((column) => (
              <th key={column} scope="col" className="px-3 py-2 font-semibold text-neutral-300">
                {column}
              </th>
            ))}
          </tr>
        </thead>
        <tbody>
          {rows.map((row) => (
            <tr
              key={row.id}
              // Reached with Tab and opened with Enter as well as by a click; a
              // focused row is also where the details give the focus back.
              tabIndex={0}
              onClick={() => onOpen(row)}
              onKeyDown={(event) => {
                if (event.key !== 'Enter' && event.key !== ' ') return;
                event.preventDefault();
                onOpen(row);
              }}
              aria-selected={row.id === openId}
              data-event-id={row.id}
              className={clsx(
                'cursor-pointer border-t border-neutral-800 align-top hover:bg-neutral-900 focus:outline-none focus-visible:bg-neutral-900 focus-visible:outline focus-visible:outline-2 focus-visible:-outline-offset-2 focus-visible:outline-sky-500',
                row.id === openId && 'bg-neutral-800',
                searchedId !== '' && row.id === searchedId && 'ring-2 ring-inset ring-red-500',
              )}
            >
              <td className="whitespace-nowrap px-3 py-2 text-neutral-400">{formatEventTime(row.created_at)}</td>
              <td className="px-3 py-2">
                <PlatformBadge platform={row.platform} />
              </td>
              <td className="px-3 py-2 text-neutral-400">{row.app_version || '-'}</td>
              <td className="max-w-[12rem] truncate px-3 py-2 text-neutral-400" title={row.page ?? undefined}>
                {row.page || '-'}
              </td>
              <td className="max-w-xl px-3 py-2">
                <span className="block truncate">{row.message}</span>
                {row.name && <span className="block text-xs text-neutral-500">{row.name}</span>}
              </td>
            </tr>
          ))}
        </tbody>
      </table>
    </div>
  );
}
