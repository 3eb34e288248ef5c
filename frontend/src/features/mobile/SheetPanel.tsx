import type { ReactNode } from 'react';
import { createPortal } from 'react-dom';
import { useDialogLayer } from '../../components/layers';

// A bottom sheet over the whole page; a tap outside the panel closes it.
export function SheetPanel({
  label,
  onClose,
  children,
  layer = 0,
}: {
  label: string;
  onClose: () => void;
  children: ReactNode;
  layer?: number;
}) {
  const panel = useDialogLayer<HTMLDivElement>(onClose);
  return createPortal(
    <div
      className="fixed inset-0 flex items-end bg-black/60"
      style={{ zIndex: 70 + layer }}
      onClick={(event) => {
        if (event.target === event.currentTarget) onClose();
      }}
    >
      <div
        ref={panel}
        role="dialog"
        aria-label={label}
        className="max-h-[85vh] w-full overflow-y-auto rounded-t-2xl bg-neutral-900 pb-[max(env(safe-area-inset-bottom),8px)] text-white"
      >
        <div className="mx-auto mt-2 h-1 w-10 rounded-full bg-neutral-700" />
        {children}
      </div>
    </div>,
    document.body,
  );
}

export function SheetItem({
  children,
  onClick,
  disabled,
  checked,
}: {
  children: ReactNode;
  onClick: () => void;
  disabled?: boolean;
  checked?: boolean;
}) {
  return (
    <button
      type="button"
      role={checked === undefined ? undefined : 'checkbox'}
      aria-checked={checked}
      disabled={disabled}
      onClick={onClick}
      className="flex w-full items-center gap-3 px-5 py-3 text-left text-sm hover:bg-neutral-800 disabled:opacity-50"
    >
      {children}
    </button>
  );
}

export function SongCover({ url, size = 'h-12 w-12' }: { url?: string; size?: string }) {
  return url ? (
    <img src={url} alt="" loading="lazy" className={`${size} shrink-0 rounded object-cover`} />
  ) : (
    <span className={`${size} flex shrink-0 items-center justify-center rounded bg-neutral-800 text-neutral-500`}>♪</span>
  );
}
