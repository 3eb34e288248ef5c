import { useEffect, useRef } from 'react';

// Menus, popups and dialogs open over the page form one stack. Escape closes
// the top one; a press beside a menu or popup closes it and goes no further
// (the row under it does not start its song); and when a layer closes, the
// focus goes back to where it was before it opened.

interface Layer {
  contains: (node: Node) => boolean;
  close: () => void;
  dismissOnOutsidePress: boolean;
  returnTo: FocusReturn;
}

// Where the focus goes back to, and where instead when that is gone by then.
interface FocusReturn {
  element: HTMLElement | null;
  fallback: HTMLElement | null;
}

const stack: Layer[] = [];
// Set by a press that closed a layer: the rest of that press (its mouse
// events and its click) is not the page's.
let swallowingPress = false;
let installed = false;

function swallow(event: Event) {
  event.preventDefault();
  event.stopPropagation();
}

function onKeyDown(event: KeyboardEvent) {
  swallowingPress = false;
  const top = stack[stack.length - 1];
  if (event.key !== 'Escape' || !top) return;
  swallow(event);
  top.close();
}

function closeIfOutside(event: Event) {
  const top = stack[stack.length - 1];
  if (!top?.dismissOnOutsidePress) return;
  const target = event.target;
  if (target instanceof Node && top.contains(target)) return;
  swallowingPress = true;
  swallow(event);
  top.close();
}

// A pointer press comes before the mouse press of the same gesture.
let pointerPressed = false;

function onPointerDown(event: PointerEvent) {
  swallowingPress = false;
  pointerPressed = true;
  closeIfOutside(event);
}

// A mouse press without a pointer press before it is a gesture of its own.
function onMouseDown(event: MouseEvent) {
  const sameGesture = pointerPressed;
  pointerPressed = false;
  if (sameGesture && swallowingPress) {
    swallow(event);
    return;
  }
  swallowingPress = false;
  closeIfOutside(event);
}

function onRestOfPress(event: MouseEvent) {
  if (!swallowingPress) return;
  swallow(event);
  // The click comes right after the release, in the same turn; a release
  // without one (the pointer moved off) must not leave the next click eaten.
  if (event.type === 'mouseup') setTimeout(() => (swallowingPress = false), 0);
  if (event.type === 'click') swallowingPress = false;
}

// Capture listeners on the window run before React's own (at its root), so a
// swallowed press never reaches a handler of the page.
function install() {
  if (installed) return;
  installed = true;
  window.addEventListener('keydown', onKeyDown, true);
  window.addEventListener('pointerdown', onPointerDown, true);
  window.addEventListener('mousedown', onMouseDown, true);
  for (const type of ['mouseup', 'click', 'dblclick'] as const) {
    window.addEventListener(type, onRestOfPress, true);
  }
}

// A layer opened from inside another (a dialog from a menu's item) gives the
// focus back to where the first one came from when the item is gone.
function returnTargetFor(element: Element | null): FocusReturn {
  if (!(element instanceof HTMLElement) || element === document.body) return { element: null, fallback: null };
  const owner = stack.find((layer) => layer.contains(element));
  return { element, fallback: owner ? resolveReturn(owner.returnTo) : null };
}

function resolveReturn(target: FocusReturn): HTMLElement | null {
  if (target.element?.isConnected) return target.element;
  return target.fallback?.isConnected ? target.fallback : null;
}

export interface LayerOptions {
  open: boolean;
  onClose: () => void;
  contains: (node: Node) => boolean;
  // Menus and popups: a press beside them only closes them. Modal dialogs
  // have a backdrop of their own.
  dismissOnOutsidePress?: boolean;
}

export function useLayer({ open, onClose, contains, dismissOnOutsidePress = false }: LayerOptions) {
  const latest = useRef({ onClose, contains });
  latest.current = { onClose, contains };
  // Taken while rendering the opened layer: once it is on the screen, the
  // focus may already be inside it (a field that takes the focus).
  const origin = useRef<FocusReturn>({ element: null, fallback: null });
  const wasOpen = useRef(false);
  if (open && !wasOpen.current) origin.current = returnTargetFor(document.activeElement);
  wasOpen.current = open;

  useEffect(() => {
    if (!open) return;
    install();
    const layer: Layer = {
      contains: (node) => latest.current.contains(node),
      close: () => latest.current.onClose(),
      dismissOnOutsidePress,
      returnTo: origin.current,
    };
    stack.push(layer);
    return () => {
      const at = stack.indexOf(layer);
      if (at >= 0) stack.splice(at, 1);
      // Only a focus that went down with the layer is given back: one that a
      // newly opened dialog took stays there.
      const active = document.activeElement;
      const lost = !active || active === document.body || (active instanceof Node && layer.contains(active));
      if (lost) resolveReturn(layer.returnTo)?.focus({ preventScroll: true });
    };
  }, [open, dismissOnOutsidePress]);
}

// A dialog shown while it is mounted: its element, for the stack to know.
export function useDialogLayer<T extends HTMLElement>(onClose: () => void) {
  const element = useRef<T>(null);
  useLayer({ open: true, onClose, contains: (node) => !!element.current?.contains(node) });
  return element;
}
