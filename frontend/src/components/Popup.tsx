import { useCallback, useRef, useState, type ReactNode, type RefObject } from 'react';
import { useLayer } from './layers';

export interface PopupControl {
  show: () => void;
  hide: () => void;
  toggle: () => void;
  // The current value, also inside event handlers that closed over an old render.
  isVisible: () => boolean;
  visible: boolean;
}

export function usePopup(): PopupControl {
  const [visible, setVisible] = useState(false);
  const current = useRef(false);
  const set = useCallback((next: boolean) => {
    current.current = next;
    setVisible(next);
  }, []);
  return {
    show: useCallback(() => set(true), [set]),
    hide: useCallback(() => set(false), [set]),
    toggle: useCallback(() => set(!current.current), [set]),
    isVisible: useCallback(() => current.current, []),
    visible,
  };
}

export interface PopupProps {
  popup: PopupControl;
  anchorRef: RefObject<HTMLElement>;
  className?: string;
  children: ReactNode;
}

// An anchored box that closes on a mouse press outside both the box and its anchor.
export function Popup({ popup, anchorRef, className, children }: PopupProps) {
  const box = useRef<HTMLDivElement>(null);
  const { visible, hide } = popup;

  useLayer({
    open: visible,
    onClose: hide,
    contains: (node) => !!box.current?.contains(node) || !!anchorRef.current?.contains(node),
    dismissOnOutsidePress: true,
  });

  return (
    <div ref={box} data-visible={visible} className={className} hidden={!visible}>
      {children}
    </div>
  );
}
