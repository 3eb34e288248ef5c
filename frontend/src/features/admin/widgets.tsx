import clsx from 'clsx';
import type { ButtonHTMLAttributes, ReactNode } from 'react';
import { useDialogLayer } from '../../components/layers';

export function Card({ title, subtitle, children, className }: { title?: string; subtitle?: string; children?: ReactNode; className?: string }) {
  return (
    <section aria-label={title} className={clsx('rounded-lg bg-neutral-900 p-5', className)}>
      {title && <h2 className="text-lg font-semibold text-white">{title}</h2>}
      {subtitle && <p className="mb-4 text-sm text-neutral-400">{subtitle}</p>}
      {children}
    </section>
  );
}

type Tone = 'primary' | 'secondary' | 'danger';

const toneClass: Record<Tone, string> = {
  primary: 'bg-green-500 text-black hover:bg-green-400',
  secondary: 'bg-neutral-700 text-white hover:bg-neutral-600',
  danger: 'bg-red-600 text-white hover:bg-red-500',
};

export function Button({ tone = 'secondary', className, type = 'button', ...rest }: ButtonHTMLAttributes<HTMLButtonElement> & { tone?: Tone }) {
  return (
    <button
      type={type}
      className={clsx('rounded px-3 py-1.5 text-sm font-medium disabled:cursor-not-allowed disabled:opacity-50', toneClass[tone], className)}
      {...rest}
    />
  );
}

export function StatusLine({ text, pulsing = false }: { text: string; pulsing?: boolean }) {
  if (text === '') return null;
  return (
    <p role="status" className="flex items-center gap-2 text-sm text-neutral-300">
      {pulsing && <span className="h-2 w-2 animate-pulse rounded-full bg-green-500" />}
      {text}
    </p>
  );
}

export function ProgressBar({ width }: { width: string }) {
  return (
    <div className="my-2 h-2 w-full overflow-hidden rounded bg-neutral-700">
      <div role="progressbar" aria-valuetext={width} className="h-full bg-green-500 transition-all" style={{ width }} />
    </div>
  );
}

export function Badge({ children }: { children: ReactNode }) {
  return <span className="rounded bg-neutral-700 px-2 py-0.5 text-xs text-neutral-200">{children}</span>;
}

// A modal form: a click beside it closes it.
export function Dialog({ title, onClose, children, onSubmit }: { title: string; onClose: () => void; children: ReactNode; onSubmit: () => void }) {
  const form = useDialogLayer<HTMLFormElement>(onClose);
  return (
    <div className="fixed inset-0 z-[70] flex items-center justify-center bg-black/70" onClick={onClose}>
      <form
        ref={form}
        role="dialog"
        aria-label={title}
        className="w-full max-w-md space-y-4 rounded-lg bg-neutral-900 p-6 shadow-xl"
        onClick={(event) => event.stopPropagation()}
        onSubmit={(event) => {
          event.preventDefault();
          onSubmit();
        }}
      >
        <h2 className="text-lg font-semibold text-white">{title}</h2>
        {children}
      </form>
    </div>
  );
}

export const inputClass =
  'w-full rounded bg-neutral-800 px-3 py-2 text-sm text-white outline-none focus:ring-1 focus:ring-green-500';

// A row of a song or file with its buttons: side by side where there is room,
// the buttons below the text on a phone, and the text wrapping onto a second
// line before it is cut, so a title stays readable at 360 pixels.
export const repairRowClass =
  'flex flex-col gap-2 rounded bg-neutral-800 p-3 text-sm sm:flex-row sm:items-center sm:justify-between sm:gap-4';
export const repairRowText = 'line-clamp-2 break-words';
