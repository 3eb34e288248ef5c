import { useCallback, useEffect, useRef, useState } from 'react';

export const fullPlayerHistoryState = { mobileFullPlayer: true };
export const fullPlayerSlideMs = 250;

export type FullPlayerPhase = 'closed' | 'opening' | 'open' | 'closing';

// The full player owns a history entry while it is open, so the browser's
// back action closes it instead of leaving the page. Closing it any other way
// takes that entry back, and the back event that follows is not a close.
export function useFullPlayerHistory() {
  const [phase, setPhase] = useState<FullPlayerPhase>('closed');
  const entryPushed = useRef(false);
  const ignoreNextPop = useRef(false);
  const slideTimer = useRef<ReturnType<typeof setTimeout> | null>(null);

  const slideOut = useCallback(() => {
    setPhase((current) => (current === 'closed' ? current : 'closing'));
    if (slideTimer.current !== null) clearTimeout(slideTimer.current);
    slideTimer.current = setTimeout(() => {
      slideTimer.current = null;
      setPhase('closed');
    }, fullPlayerSlideMs);
  }, []);

  const open = useCallback(() => {
    if (slideTimer.current !== null) clearTimeout(slideTimer.current);
    slideTimer.current = null;
    setPhase('opening');
    if (!entryPushed.current) {
      window.history.pushState(fullPlayerHistoryState, '');
      entryPushed.current = true;
    }
  }, []);

  const close = useCallback(() => {
    if (entryPushed.current) {
      entryPushed.current = false;
      ignoreNextPop.current = true;
      window.history.back();
    }
    slideOut();
  }, [slideOut]);

  useEffect(() => {
    const onPop = () => {
      if (ignoreNextPop.current) {
        ignoreNextPop.current = false;
        return;
      }
      if (!entryPushed.current) return;
      entryPushed.current = false;
      slideOut();
    };
    window.addEventListener('popstate', onPop);
    return () => window.removeEventListener('popstate', onPop);
  }, [slideOut]);

  // Slides up on the frame after it was put in place below the screen.
  useEffect(() => {
    if (phase !== 'opening') return;
    let frame = requestAnimationFrame(() => {
      frame = requestAnimationFrame(() => setPhase('open'));
    });
    return () => cancelAnimationFrame(frame);
  }, [phase]);

  useEffect(
    () => () => {
      if (slideTimer.current !== null) clearTimeout(slideTimer.current);
    },
    [],
  );

  return { phase, shown: phase !== 'closed', open, close };
}
