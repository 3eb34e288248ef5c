import { useRef, type ReactNode, type TouchEvent } from 'react';
import { createPortal } from 'react-dom';
import { useDialogLayer } from '../../components/layers';
import { closesPlaylistSheet, closesSheet } from './gestures';

export interface BottomSheetProps {
  label: string;
  header: ReactNode;
  children: ReactNode;
  onClose: () => void;
  // "header": a pull on the header closes it; "sheet": a pull anywhere on the
  // sheet (while its list is scrolled to the top), judged with its speed.
  swipe?: 'header' | 'sheet';
  layer?: number;
}

interface Pull {
  x: number;
  y: number;
  at: number;
  dy: number;
}

// A sheet over the page, closed by a tap outside or a downward pull. The sheet
// follows the finger by a transform only, so a pull does no layout work.
export function BottomSheet({ label, header, children, onClose, swipe = 'header', layer = 0 }: BottomSheetProps) {
  const sheet = useDialogLayer<HTMLDivElement>(onClose);
  const body = useRef<HTMLDivElement>(null);
  const pull = useRef<Pull | null>(null);

  const begin = (event: TouchEvent) => {
    const touch = event.touches[0];
    if (!touch) return;
    if (swipe === 'sheet' && (body.current?.scrollTop ?? 0) > 0) return;
    pull.current = { x: touch.clientX, y: touch.clientY, at: Date.now(), dy: 0 };
  };
  const move = (event: TouchEvent) => {
    const touch = event.touches[0];
    const current = pull.current;
    if (!touch || !current) return;
    current.dy = Math.max(0, touch.clientY - current.y);
    if (sheet.current) sheet.current.style.transform = `translateY(${current.dy}px)`;
  };
  const end = (event: TouchEvent) => {
    const current = pull.current;
    pull.current = null;
    if (!current) return;
    const touch = event.changedTouches[0];
    const dx = touch ? touch.clientX - current.x : 0;
    const dy = touch ? touch.clientY - current.y : current.dy;
    const ms = Date.now() - current.at;
    const close = swipe === 'sheet' ? closesPlaylistSheet({ dy, ms }) && Math.abs(dy) > Math.abs(dx) : closesSheet({ dx, dy });
    if (close) onClose();
    else if (sheet.current) sheet.current.style.transform = '';
  };
  const pullHandlers = { onTouchStart: begin, onTouchMove: move, onTouchEnd: end, onTouchCancel: end };

  return createPortal(
    <div className="fixed inset-0 flex flex-col justify-end" style={{ zIndex: 60 + layer }}>
      <div className="absolute inset-0 bg-black/60" data-testid="sheet-backdrop" onClick={onClose} />
      <div
        ref={sheet}
        role="dialog"
        aria-label={label}
        className="relative flex max-h-[85vh] flex-col rounded-t-2xl bg-neutral-900 text-white transition-transform duration-150"
        style={{ paddingBottom: 'max(8px, env(safe-area-inset-bottom))' }}
        {...(swipe === 'sheet' ? pullHandlers : {})}
      >
        <div className="px-4 pb-2 pt-2" {...(swipe === 'header' ? pullHandlers : {})}>
          <div className="mx-auto mb-3 h-1 w-10 rounded-full bg-neutral-600" />
          {header}
        </div>
        <div ref={body} className="min-h-0 flex-1 overflow-y-auto px-2 pb-2">
          {children}
        </div>
      </div>
    </div>,
    document.body,
  );
}
