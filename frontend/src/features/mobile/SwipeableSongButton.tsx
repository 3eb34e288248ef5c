import clsx from 'clsx';
import { useEffect, useRef, type MouseEvent, type ReactNode } from 'react';
import {
  classifyMove,
  clampOffset,
  defaultSwipeThreshold,
  longPressMs,
  springBackMs,
  stripOpacity,
  swipeAdds,
  swipeLabelPx,
  type SwipePhase,
  type SwipeStart,
} from './swipeGesture';

export interface SwipeableSongButtonProps {
  onClick: () => void;
  onSwipeAdd?: () => void;
  onLongPress?: () => void;
  swipeThreshold?: number;
  disabled?: boolean;
  className?: string;
  label?: string;
  children: ReactNode;
}

interface Gesture {
  start: SwipeStart;
  phase: SwipePhase;
  dx: number;
  holdTimer: ReturnType<typeof setTimeout> | null;
}

// A song row that adds its song to the queue when swiped sideways and opens
// its sheet when held. The row follows the finger through style writes only:
// nothing in the move handler reads layout or renders.
export function SwipeableSongButton({
  onClick,
  onSwipeAdd,
  onLongPress,
  swipeThreshold = defaultSwipeThreshold,
  disabled = false,
  className,
  label,
  children,
}: SwipeableSongButtonProps) {
  const button = useRef<HTMLButtonElement>(null);
  const strip = useRef<HTMLDivElement>(null);
  const stripLabel = useRef<HTMLSpanElement>(null);
  const swallowClick = useRef(false);
  const handlers = useRef({ onSwipeAdd, onLongPress, swipeThreshold });
  handlers.current = { onSwipeAdd, onLongPress, swipeThreshold };
  const gestures = !!onSwipeAdd && !disabled;

  useEffect(() => {
    const row = button.current;
    if (!row || !gestures) return;
    let gesture: Gesture | null = null;

    const show = (offset: number, animated: boolean) => {
      const transition = animated ? `transform ${springBackMs}ms ease-out` : 'none';
      row.style.transition = transition;
      row.style.transform = offset === 0 ? '' : `translateX(${offset}px)`;
      const background = strip.current;
      if (background) {
        background.style.transition = animated ? `opacity ${springBackMs}ms ease-out` : 'none';
        background.style.opacity = String(stripOpacity(offset, handlers.current.swipeThreshold));
        background.style.justifyContent = offset < 0 ? 'flex-end' : 'flex-start';
      }
      if (stripLabel.current) stripLabel.current.style.visibility = Math.abs(offset) > swipeLabelPx ? 'visible' : 'hidden';
    };

    const stopHold = () => {
      if (gesture?.holdTimer) clearTimeout(gesture.holdTimer);
      if (gesture) gesture.holdTimer = null;
    };

    const reset = () => {
      stopHold();
      gesture = null;
      show(0, true);
    };

    const onStart = (event: TouchEvent) => {
      swallowClick.current = false;
      if (event.touches.length !== 1) {
        if (gesture) reset();
        return;
      }
      const touch = event.touches[0];
      gesture = { start: { x: touch.clientX, y: touch.clientY, time: Date.now() }, phase: 'pending', dx: 0, holdTimer: null };
      const mine = gesture;
      mine.holdTimer = setTimeout(() => {
        mine.holdTimer = null;
        if (gesture !== mine || mine.phase !== 'pending' || !handlers.current.onLongPress) return;
        swallowClick.current = true;
        handlers.current.onLongPress();
      }, longPressMs);
      show(0, false);
    };

    const onMove = (event: TouchEvent) => {
      if (!gesture) return;
      if (event.touches.length !== 1) return reset();
      const touch = event.touches[0];
      const dx = touch.clientX - gesture.start.x;
      const dy = touch.clientY - gesture.start.y;
      const before = gesture.phase;
      gesture.phase = classifyMove(before, dx, dy);
      if (gesture.phase !== 'pending') stopHold();
      if (gesture.phase !== 'swiping') return;
      // The page must not scroll while the row is being swiped.
      if (event.cancelable) event.preventDefault();
      gesture.dx = dx;
      show(clampOffset(dx), false);
    };

    const onEnd = (event: TouchEvent) => {
      if (!gesture) return;
      const ended = gesture;
      stopHold();
      gesture = null;
      if (ended.phase === 'swiping') {
        swallowClick.current = true;
        if (swipeAdds(ended.dx, Date.now() - ended.start.time, handlers.current.swipeThreshold)) {
          handlers.current.onSwipeAdd?.();
        }
      }
      // No click after a swipe or a hold: it would land on whatever the
      // gesture opened (a sheet's backdrop closes on it).
      if (swallowClick.current && event.cancelable) event.preventDefault();
      show(0, true);
    };

    row.addEventListener('touchstart', onStart, { passive: true });
    row.addEventListener('touchmove', onMove, { passive: false });
    row.addEventListener('touchend', onEnd);
    row.addEventListener('touchcancel', reset);
    return () => {
      stopHold();
      row.removeEventListener('touchstart', onStart);
      row.removeEventListener('touchmove', onMove);
      row.removeEventListener('touchend', onEnd);
      row.removeEventListener('touchcancel', reset);
    };
  }, [gestures]);

  const click = (event: MouseEvent) => {
    if (swallowClick.current) {
      swallowClick.current = false;
      event.preventDefault();
      return;
    }
    onClick();
  };

  return (
    <div className={clsx('relative min-w-0 overflow-hidden', className)}>
      {gestures && (
        <div
          ref={strip}
          aria-hidden="true"
          className="absolute inset-0 flex items-center bg-green-600 px-4 text-sm font-semibold text-black"
          style={{ opacity: 0 }}
        >
          <span ref={stripLabel} style={{ visibility: 'hidden' }}>
            Add to queue
          </span>
        </div>
      )}
      <button
        ref={button}
        type="button"
        aria-label={label}
        disabled={disabled}
        onClick={click}
        onContextMenu={(event) => {
          if (gestures && onLongPress) event.preventDefault();
        }}
        className={clsx(
          'relative flex w-full select-none items-center gap-3 bg-black px-3 py-2 text-left [-webkit-touch-callout:none]',
          disabled && 'opacity-40',
        )}
        style={{ touchAction: 'pan-y' }}
      >
        {children}
      </button>
    </div>
  );
}
