// How far the big cover has given way to the bar: 0 at the top, 1 once the
// content has scrolled 200 px.
export const headerCollapsePx = 200;
export const solidBarProgress = 0.7;

export function headerProgress(scrollOffset: number): number {
  return Math.min(Math.max(scrollOffset, 0) / headerCollapsePx, 1);
}

export function headerLook(progress: number) {
  return {
    coverScale: 1 - 0.5 * progress,
    coverOpacity: 1 - progress,
    solidBar: progress > solidBarProgress,
  };
}

// The element whose scrolling moves the screen: the nearest ancestor that
// scrolls vertically, else the document.
export function scrollParentOf(element: HTMLElement): HTMLElement | Window {
  for (let node = element.parentElement; node; node = node.parentElement) {
    const overflow = getComputedStyle(node).overflowY;
    if (overflow === 'auto' || overflow === 'scroll') return node;
  }
  return window;
}
