import clsx from 'clsx';
import { useCallback, useEffect, useRef, useState } from 'react';

export interface SliderProps {
  value: number;
  min?: number;
  max?: number;
  step?: number;
  onChange?: (value: number) => void;
  onDragStart?: () => void;
  onDragEnd?: () => void;
  disabled?: boolean;
  className?: string;
  trackColor?: string;
  fillColor?: string;
  vertical?: boolean;
  // The accessible name ("Seek", "Volume").
  label?: string;
  // How far one arrow key moves the value (the step when not given).
  keyStep?: number;
  // The value as a listener reads it ("1:05 of 3:20", "70%").
  valueText?: string;
}

// The value after a key press, or null for keys a slider leaves alone:
// arrows move by one key step, Page Up/Down by ten, Home and End to the ends.
export function sliderValueAfterKey(key: string, value: number, { min, max, keyStep }: { min: number; max: number; keyStep: number }): number | null {
  const clamp = (next: number) => Math.min(max, Math.max(min, next));
  switch (key) {
    case 'ArrowRight':
    case 'ArrowUp':
      return clamp(value + keyStep);
    case 'ArrowLeft':
    case 'ArrowDown':
      return clamp(value - keyStep);
    case 'PageUp':
      return clamp(value + keyStep * 10);
    case 'PageDown':
      return clamp(value - keyStep * 10);
    case 'Home':
      return min;
    case 'End':
      return max;
    default:
      return null;
  }
}

// The value at a pointer position over the track's rectangle.
export function sliderValueAt(
  rect: { left: number; top: number; width: number; height: number },
  point: { x: number; y: number },
  { min, max, step, vertical }: { min: number; max: number; step: number; vertical: boolean },
): number {
  const raw = vertical
    ? 1 - (point.y - rect.top) / (rect.height || 1)
    : (point.x - rect.left) / (rect.width || 1);
  const ratio = Math.min(1, Math.max(0, raw));
  const value = min + ratio * (max - min);
  const stepped = step > 0 ? Math.round(value / step) * step : value;
  return Math.min(max, Math.max(min, stepped));
}

type PointerLike = { clientX: number; clientY: number };

export function Slider({
  value,
  min = 0,
  max = 100,
  step = 1,
  onChange,
  onDragStart,
  onDragEnd,
  disabled = false,
  className,
  trackColor = 'bg-neutral-600',
  fillColor = 'bg-white',
  vertical = false,
  label,
  keyStep,
  valueText,
}: SliderProps) {
  const track = useRef<HTMLDivElement>(null);
  const [dragging, setDragging] = useState(false);

  const setFrom = useCallback(
    (point: PointerLike) => {
      if (!track.current) return;
      const rect = track.current.getBoundingClientRect();
      onChange?.(sliderValueAt(rect, { x: point.clientX, y: point.clientY }, { min, max, step, vertical }));
    },
    [min, max, step, vertical, onChange],
  );

  useEffect(() => {
    if (!dragging) return;
    const move = (event: MouseEvent) => setFrom(event);
    const touchMove = (event: TouchEvent) => {
      if (event.touches[0]) setFrom(event.touches[0]);
    };
    const end = () => {
      setDragging(false);
      onDragEnd?.();
    };
    document.addEventListener('mousemove', move);
    document.addEventListener('touchmove', touchMove);
    document.addEventListener('mouseup', end);
    document.addEventListener('touchend', end);
    return () => {
      document.removeEventListener('mousemove', move);
      document.removeEventListener('touchmove', touchMove);
      document.removeEventListener('mouseup', end);
      document.removeEventListener('touchend', end);
    };
  }, [dragging, setFrom, onDragEnd]);

  const start = (point: PointerLike) => {
    if (disabled) return;
    onDragStart?.();
    setDragging(true);
    setFrom(point);
  };

  const span = max - min;
  const fraction = span > 0 ? Math.min(1, Math.max(0, (value - min) / span)) : 0;
  const percent = `${fraction * 100}%`;
  return (
    <div
      ref={track}
      role="slider"
      aria-valuemin={min}
      aria-valuemax={max}
      aria-valuenow={value}
      aria-orientation={vertical ? 'vertical' : 'horizontal'}
      aria-disabled={disabled}
      aria-label={label}
      aria-valuetext={valueText}
      tabIndex={disabled ? -1 : 0}
      onKeyDown={(event) => {
        if (disabled) return;
        const next = sliderValueAfterKey(event.key, value, { min, max, keyStep: keyStep ?? step });
        if (next === null) return;
        event.preventDefault();
        // Steps add up in binary fractions: the value keeps the step's own precision.
        const decimals = Math.max(0, -Math.floor(Math.log10(step > 0 ? step : 1)));
        onChange?.(Number(next.toFixed(decimals)));
      }}
      className={clsx(
        'group relative cursor-pointer select-none rounded-full outline-none focus-visible:ring-2 focus-visible:ring-white/70',
        vertical ? 'h-full w-1' : 'h-1 w-full',
        trackColor,
        disabled && 'cursor-default opacity-40',
        className,
      )}
      onMouseDown={(event) => {
        event.preventDefault();
        start(event);
      }}
      onTouchStart={(event) => {
        if (event.touches[0]) start(event.touches[0]);
      }}
    >
      <div
        className={clsx('absolute rounded-full', fillColor, vertical ? 'bottom-0 left-0 w-full' : 'left-0 top-0 h-full')}
        style={vertical ? { height: percent } : { width: percent }}
      />
      <div
        className={clsx(
          'absolute h-3 w-3 rounded-full bg-white shadow',
          vertical ? 'left-1/2 -translate-x-1/2 translate-y-1/2' : 'top-1/2 -translate-x-1/2 -translate-y-1/2',
          !vertical && !dragging && 'opacity-0 group-hover:opacity-100',
        )}
        style={vertical ? { bottom: percent } : { left: percent }}
      />
    </div>
  );
}
