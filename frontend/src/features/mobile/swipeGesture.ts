// The rules of a swipe on a song row, apart from the DOM so that they can be
// checked with plain numbers.

export const defaultSwipeThreshold = 70;
export const longPressMs = 420;
export const swipeStartPx = 8;
export const scrollCancelPx = 12;
export const swipeClampPx = 140;
export const swipeLabelPx = 80;
export const fastSwipeShare = 0.6;
export const fastSwipePxPerMs = 0.5;
export const springBackMs = 150;

export type SwipePhase = 'pending' | 'swiping' | 'scrolling';

export interface SwipeStart {
  x: number;
  y: number;
  time: number;
}

// What a finger's move means before the row has decided: a swipe once the
// horizontal distance passes 8 px and beats the vertical one, page scrolling
// once the vertical distance passes 12 px first.
export function classifyMove(phase: SwipePhase, dx: number, dy: number): SwipePhase {
  if (phase !== 'pending') return phase;
  if (Math.abs(dx) > swipeStartPx && Math.abs(dx) > Math.abs(dy)) return 'swiping';
  if (Math.abs(dy) > scrollCancelPx) return 'scrolling';
  return 'pending';
}

export function clampOffset(dx: number): number {
  return Math.max(-swipeClampPx, Math.min(swipeClampPx, dx));
}

export function stripOpacity(offset: number, threshold: number): number {
  return Math.min(1, Math.abs(offset) / threshold);
}

// Either direction counts: far enough, or most of the way and fast.
export function swipeAdds(dx: number, elapsedMs: number, threshold: number): boolean {
  const distance = Math.abs(dx);
  if (distance > threshold) return true;
  const speed = distance / Math.max(1, elapsedMs);
  return distance > fastSwipeShare * threshold && speed > fastSwipePxPerMs;
}
