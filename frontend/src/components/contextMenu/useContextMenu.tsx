import { useCallback, useEffect, useRef, useState, type ReactNode } from 'react';
import { createPortal } from 'react-dom';
import { useLayer } from '../layers';
import { ContextMenu } from './ContextMenu';
import type { MenuDescription } from './menuTypes';

type PointSource = { clientX: number; clientY: number } | { x: number; y: number };

const blockedKeys = new Set(['ArrowUp', 'ArrowDown', 'ArrowLeft', 'ArrowRight', ' ', 'Spacebar', 'PageUp', 'PageDown']);

function isTextTarget(element: Element | null): boolean {
  if (!element) return false;
  const tag = element.tagName;
  return tag === 'INPUT' || tag === 'TEXTAREA' || tag === 'SELECT' || (element as HTMLElement).isContentEditable;
}

// While a menu is open the page under it must not scroll: wheel and touch
// moves everywhere, and the scrolling keys outside text fields.
function useScrollBlock(active: boolean) {
  useEffect(() => {
    if (!active) return;
    const block = (event: Event) => event.preventDefault();
    const blockKeys = (event: KeyboardEvent) => {
      if (blockedKeys.has(event.key) && !isTextTarget(document.activeElement)) event.preventDefault();
    };
    window.addEventListener('wheel', block, { passive: false });
    window.addEventListener('touchmove', block, { passive: false });
    window.addEventListener('keydown', blockKeys);
    return () => {
      window.removeEventListener('wheel', block);
      window.removeEventListener('touchmove', block);
      window.removeEventListener('keydown', blockKeys);
    };
  }, [active]);
}

const stopHere = (event: { stopPropagation: () => void }) => event.stopPropagation();
// The menu key pressed inside an open menu opens neither the browser's menu nor another.
const keepOwnMenu = (event: { stopPropagation: () => void; preventDefault: () => void }) => {
  event.preventDefault();
  event.stopPropagation();
};

export interface ContextMenuControl {
  open: (menu: MenuDescription, at: PointSource & { preventDefault?: () => void }) => void;
  close: () => void;
  portal: ReactNode;
}

export function useContextMenu(): ContextMenuControl {
  const [state, setState] = useState<{ menu: MenuDescription; x: number; y: number } | null>(null);
  const container = useRef<HTMLDivElement>(null);
  const point = useRef<HTMLDivElement>(null);

  const close = useCallback(() => setState(null), []);
  const open = useCallback((menu: MenuDescription, at: PointSource & { preventDefault?: () => void }) => {
    at.preventDefault?.();
    const x = 'clientX' in at ? at.clientX : at.x;
    const y = 'clientY' in at ? at.clientY : at.y;
    setState({ menu, x, y });
  }, []);

  useScrollBlock(state !== null);
  useLayer({
    open: state !== null,
    onClose: close,
    contains: (node) => !!container.current?.contains(node),
    dismissOnOutsidePress: true,
  });

  const portal = state
    ? createPortal(
        // The portal sits in the page's element tree wherever the menu was
        // opened (often inside a clickable row): a press or click on the
        // menu ends here and never reaches what lies beneath it.
        <div ref={container} onClick={stopHere} onMouseDown={stopHere} onMouseUp={stopHere} onDoubleClick={stopHere} onContextMenu={keepOwnMenu}>
          <div ref={point} className="fixed h-0 w-0" style={{ left: state.x, top: state.y }} />
          <ContextMenu items={state.menu.items} search={state.menu.search} parentRef={point} depth={0} onClose={close} />
        </div>,
        document.body,
      )
    : null;
  return { open, close, portal };
}
