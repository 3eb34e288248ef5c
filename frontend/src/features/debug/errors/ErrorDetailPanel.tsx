import { useEffect, useState, type ReactNode } from 'react';
import clsx from 'clsx';
import { useDialogLayer } from '../../../components/layers';
import type { DebugErrorRow } from '../debugApi';
import { PlatformBadge } from './PlatformBadge';
import { contextText, formatEventTime } from './viewerQuery';

interface Props {
  row: DebugErrorRow;
  onClose: () => void;
  onDelete: () => void;
}

function Section({ title, children }: { title: string; children: ReactNode }) {
  return (
    <section aria-label={title} className="border-t border-neutral-800 py-4">
      <h3 className="mb-2 text-xs font-semibold uppercase tracking-wide text-neutral-500">{title}</h3>
      {children}
    </section>
  );
}

function Field({ label, value }: { label: string; value: string }) {
  return (
    <div>
      <dt className="text-xs text-neutral-500">{label}</dt>
      <dd className="break-words text-sm">{value}</dd>
    </div>
  );
}

const preformatted = 'max-h-72 overflow-auto whitespace-pre-wrap break-words rounded bg-neutral-950 p-3 font-mono text-xs';

// Everything a report holds is shown as text: reports come from any signed-in client.
export function ErrorDetailPanel({ row, onClose, onDelete }: Props) {
  // Placed off-screen for the first frame, so the panel slides in.
  const panel = useDialogLayer<HTMLElement>(onClose);
  const [entered, setEntered] = useState(false);
  useEffect(() => {
    const frame = requestAnimationFrame(() => setEntered(true));
    return () => cancelAnimationFrame(frame);
  }, []);
  return (
    <div className="fixed inset-0 z-40 flex justify-end">
      <div data-testid="detail-backdrop" className="flex-1 bg-black/50" onClick={onClose} />
      <aside
        ref={panel}
        role="dialog"
        aria-label="Error details"
        className={clsx(
          'flex h-full w-full max-w-xl flex-col overflow-y-auto bg-neutral-900 p-6 shadow-xl transition-transform duration-150',
          entered ? 'translate-x-0' : 'translate-x-full',
        )}
      >
        <header className="mb-4 flex items-start gap-3">
          <div className="min-w-0 flex-1">
            <p className="mb-1 font-mono text-xs text-neutral-500">ID: {row.id}</p>
            <PlatformBadge platform={row.platform} />
            <h2 className="mt-2 break-words text-lg font-semibold">{row.message}</h2>
          </div>
          <button type="button" aria-label="Close" onClick={onClose} className="rounded p-1 text-neutral-400 hover:text-white">
            ✕
          </button>
        </header>
        <Section title="Metadata">
          <dl className="grid grid-cols-2 gap-3">
            <Field label="Occurred At" value={formatEventTime(row.created_at)} />
            <Field label="Page / Route" value={row.page || 'Unknown'} />
            <Field label="App Version" value={row.app_version || '-'} />
            <Field label="Error Name" value={row.name || '-'} />
          </dl>
        </Section>
        {row.stack_preview && (
          <Section title="Stack Trace">
            <pre className={preformatted}>{row.stack_preview}</pre>
          </Section>
        )}
        {row.context_json && (
          <Section title="Context (JSON)">
            <pre className={preformatted}>{contextText(row.context_json)}</pre>
          </Section>
        )}
        <footer className="mt-auto flex justify-end gap-2 border-t border-neutral-800 pt-4">
          <button type="button" onClick={onDelete} className="rounded bg-red-800 px-3 py-1.5 text-sm hover:bg-red-700">
            Delete Event
          </button>
          <button type="button" onClick={onClose} className="rounded bg-neutral-700 px-3 py-1.5 text-sm hover:bg-neutral-600">
            Dismiss
          </button>
        </footer>
      </aside>
    </div>
  );
}
