import { useCallback, useEffect, useRef, useState } from 'react';

// How long the pointer may cross other rows on its way into an open submenu.
export const submenuGraceMs = 300;

// The hovered row of one menu level. While a row's submenu is open, moving
// onto another row switches only after a short grace: a diagonal path from
// the row to the submenu's items crosses its neighbours, and the submenu
// must not close under the pointer on the way. Coming back to the open row
// (or into its submenu, which lies inside it) keeps it open.
export function useHoverIntent(hasSubmenu: (index: number) => boolean) {
  const [hovered, setHovered] = useState<number | null>(null);
  const hoveredRef = useRef<number | null>(null);
  hoveredRef.current = hovered;
  const pending = useRef<ReturnType<typeof setTimeout> | null>(null);
  const submenuAt = useRef(hasSubmenu);
  submenuAt.current = hasSubmenu;

  const cancel = () => {
    if (pending.current !== null) clearTimeout(pending.current);
    pending.current = null;
  };

  const enter = useCallback((index: number) => {
    const current = hoveredRef.current;
    if (index === current) {
      cancel();
      return;
    }
    if (current === null || !submenuAt.current(current)) {
      cancel();
      setHovered(index);
      return;
    }
    cancel();
    pending.current = setTimeout(() => {
      pending.current = null;
      setHovered(index);
    }, submenuGraceMs);
  }, []);

  // The keyboard opens and closes a row's submenu at once, without the grace.
  const openNow = useCallback((index: number | null) => {
    cancel();
    setHovered(index);
  }, []);

  useEffect(() => cancel, []);
  return { hovered, enter, openNow };
}
