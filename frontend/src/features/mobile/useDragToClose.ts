import { useEffect, useRef, useState, type TouchEvent } from 'react';
import { closesFullPlayer, playerOffsetResetMs, startsOnControl } from './gestures';

interface DragStart {
  x: number;
  y: number;
  at: number;
  vertical: boolean | null;
}

// A downward drag of the full player: it follows the finger and, on release,
// either closes the player or springs back.
export function useDragToClose({ blocked, onClose }: { blocked: boolean; onClose: () => void }) {
  const start = useRef<DragStart | null>(null);
  const [offset, setOffset] = useState(0);
  const [dragging, setDragging] = useState(false);

  // An offset left behind (a drag that ended oddly) goes back after a while.
  useEffect(() => {
    if (dragging || offset === 0) return;
    const timer = setTimeout(() => setOffset(0), playerOffsetResetMs);
    return () => clearTimeout(timer);
  }, [dragging, offset]);

  const onTouchStart = (event: TouchEvent) => {
    const touch = event.touches[0];
    if (!touch || blocked || startsOnControl(event.target)) return;
    start.current = { x: touch.clientX, y: touch.clientY, at: Date.now(), vertical: null };
    setDragging(true);
  };
  const onTouchMove = (event: TouchEvent) => {
    const touch = event.touches[0];
    const begun = start.current;
    if (!touch || !begun) return;
    const dx = touch.clientX - begun.x;
    const dy = touch.clientY - begun.y;
    if (begun.vertical === null && Math.hypot(dx, dy) > 6) begun.vertical = Math.abs(dy) > Math.abs(dx);
    if (begun.vertical) setOffset(Math.min(window.innerHeight, Math.max(0, dy)));
  };
  const onTouchEnd = (event: TouchEvent) => {
    const begun = start.current;
    start.current = null;
    setDragging(false);
    if (!begun) return;
    const touch = event.changedTouches[0];
    const drag = {
      dx: touch ? touch.clientX - begun.x : 0,
      dy: touch ? touch.clientY - begun.y : 0,
      ms: Date.now() - begun.at,
    };
    if (closesFullPlayer(drag)) onClose();
    else setOffset(0);
  };

  return {
    offset,
    dragging,
    handlers: { onTouchStart, onTouchMove, onTouchEnd, onTouchCancel: onTouchEnd },
  };
}
