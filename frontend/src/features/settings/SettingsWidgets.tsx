import clsx from 'clsx';
import type { ReactNode } from 'react';
import { ChevronRightIcon } from '../../components/icons';

export function SettingsSection({ title, children }: { title: string; children: ReactNode }) {
  return (
    <section aria-label={title} className="mb-8">
      <h2 className="mb-2 text-xs font-semibold uppercase tracking-wide text-neutral-500">{title}</h2>
      <div className="divide-y divide-neutral-800 rounded-lg bg-neutral-900">{children}</div>
    </section>
  );
}

export function SettingsRow({
  title,
  description,
  disabled,
  children,
}: {
  title: string;
  description?: string;
  disabled?: boolean;
  children?: ReactNode;
}) {
  return (
    <div className={clsx('flex items-center justify-between gap-4 px-4 py-3', disabled && 'pointer-events-none opacity-50')}>
      <div className="min-w-0">
        <div className="text-sm text-white">{title}</div>
        {description && <div className="text-xs text-neutral-400">{description}</div>}
      </div>
      <div className="shrink-0">{children}</div>
    </div>
  );
}

export function ValueRow({ title, description, value, onClick, disabled }: { title: string; description?: string; value: string; onClick?: () => void; disabled?: boolean }) {
  return (
    <SettingsRow title={title} description={description} disabled={disabled}>
      <button type="button" disabled={disabled || !onClick} onClick={onClick} className="flex items-center gap-1 text-sm text-neutral-400">
        {value}
        {onClick && <ChevronRightIcon className="h-4 w-4" />}
      </button>
    </SettingsRow>
  );
}

export function ToggleSwitch({ checked, onChange, disabled, label }: { checked: boolean; onChange?: (value: boolean) => void; disabled?: boolean; label: string }) {
  return (
    <button
      type="button"
      role="switch"
      aria-label={label}
      aria-checked={checked}
      disabled={disabled}
      onClick={() => !disabled && onChange?.(!checked)}
      className={clsx('relative h-6 w-11 rounded-full transition-colors disabled:opacity-50', checked ? 'bg-green-500' : 'bg-neutral-600')}
    >
      <span className={clsx('absolute top-0.5 h-5 w-5 rounded-full bg-white transition-all', checked ? 'left-5' : 'left-0.5')} />
    </button>
  );
}

export function PercentSlider({
  label,
  description,
  low,
  high,
  value,
  onChange,
}: {
  label: string;
  description: string;
  low: string;
  high: string;
  value: number;
  onChange: (value: number) => void;
}) {
  const percent = Math.round(value * 100);
  return (
    <div className="px-4 py-3">
      <div className="flex justify-between text-sm">
        <span>{label}</span>
        <span className="text-neutral-400">{percent}%</span>
      </div>
      <div className="text-xs text-neutral-400">{description}</div>
      <input
        type="range"
        aria-label={label}
        min={0}
        max={100}
        step={1}
        value={percent}
        onChange={(event) => onChange(Number(event.target.value) / 100)}
        className="mt-2 w-full accent-green-500"
      />
      <div className="flex justify-between text-xs text-neutral-500">
        <span>{low}</span>
        <span>{high}</span>
      </div>
    </div>
  );
}
