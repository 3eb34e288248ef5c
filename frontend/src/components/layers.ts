import { useEffect, useRef } from 'react';

// Menus, popups and dialogs open over the page form one stack. Escape closes
// the top one (a submenu before its menu); a press beside a menu or popup
// closes it and goes no further (the row under it does not start its song);
// and when a layer closes, the focus goes back to where it was before it
// opened. A dialog holds the focus while it is on top: it takes the focus
// as it opens, Tab goes round inside it, and no key reaches the page beneath.

interface Layer {
  contains: (node: Node) => boolean;
  close: () => void;
  dismissOnOutsidePress: boolean;
  // A submenu: it closes with its menu, which answers presses beside them.
  nested: boolean;
  // The dialog's element, for holding the focus; none for menus and popups.
  modal: (() => HTMLElement | null) | null;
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

const focusableSelector = [
  'a[href]',
  'button:not([disabled])',
  'input:not([disabled]):not([type="hidden"])',
  'select:not([disabled])',
  'textarea:not([disabled])',
  '[tabindex]:not([tabindex="-1"])',
].join(',');

function focusables(container: HTMLElement): HTMLElement[] {
  return Array.from(container.querySelectorAll<HTMLElement>(focusableSelector)).filter(
    (element) => !element.hidden && element.getAttribute('aria-hidden') !== 'true',
  );
}

// Into the dialog: its first field or button, else the dialog itself.
function focusInto(container: HTMLElement) {
  const first = focusables(container)[0];
  if (first) {
    first.focus({ preventScroll: true });
    return;
  }
  if (!container.hasAttribute('tabindex')) container.setAttribute('tabindex', '-1');
  container.focus({ preventScroll: true });
}

function modalOnTop(): HTMLElement | null {
  const top = stack[stack.length - 1];
  return top?.modal?.() ?? null;
}

// Tab and Shift+Tab go round the dialog's own fields and buttons.
function keepTabInside(event: KeyboardEvent, dialog: HTMLElement) {
  const inside = focusables(dialog);
  event.preventDefault();
  if (inside.length === 0) return;
  const at = inside.indexOf(document.activeElement as HTMLElement);
  const next = event.shiftKey ? (at <= 0 ? inside.length - 1 : at - 1) : (at + 1) % inside.length;
  inside[next].focus({ preventScroll: true });
}

function onKeyDown(event: KeyboardEvent) {
  swallowingPress = false;
  const top = stack[stack.length - 1];
  if (!top) return;
  if (event.key === 'Escape') {
    swallow(event);
    top.close();
    return;
  }
  const dialog = modalOnTop();
  if (!dialog) return;
  if (event.key === 'Tab') {
    keepTabInside(event, dialog);
    return;
  }
  // The page beneath a dialog does not act on keys (Enter on a song row).
  if (!(event.target instanceof Node && dialog.contains(event.target))) swallow(event);
}

// A focus that lands beneath an open dialog (a click on its backdrop, a
// script) goes back into it.
function onFocusIn(event: FocusEvent) {
  const dialog = modalOnTop();
  if (!dialog || !(event.target instanceof Node) || dialog.contains(event.target)) return;
  focusInto(dialog);
}

function closeIfOutside(event: Event) {
  const top = [...stack].reverse().find((layer) => !layer.nested);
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
  window.addEventListener('focusin', onFocusIn, true);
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
  nested?: boolean;
  // A dialog: its element, which then holds the focus.
  modal?: () => HTMLElement | null;
}

export function useLayer({ open, onClose, contains, dismissOnOutsidePress = false, nested = false, modal }: LayerOptions) {
  const latest = useRef({ onClose, contains, modal });
  latest.current = { onClose, contains, modal };
  const isModal = !!modal;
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
      nested,
      modal: isModal ? () => latest.current.modal?.() ?? null : null,
      returnTo: origin.current,
    };
    stack.push(layer);
    const dialog = layer.modal?.();
    if (dialog && !dialog.contains(document.activeElement)) focusInto(dialog);
    return () => {
      const at = stack.indexOf(layer);
      if (at >= 0) stack.splice(at, 1);
      // Only a focus that went down with the layer is given back: one that a
      // newly opened dialog took stays there.
      const active = document.activeElement;
      const lost = !active || active === document.body || (active instanceof Node && layer.contains(active));
      if (lost) resolveReturn(layer.returnTo)?.focus({ preventScroll: true });
    };
  }, [open, dismissOnOutsidePress, nested, isModal]);
}

// A dialog shown while it is mounted: its element, for the stack to know.
export function useDialogLayer<T extends HTMLElement>(onClose: () => void) {
  const element = useRef<T>(null);
  useLayer({ open: true, onClose, contains: (node) => !!element.current?.contains(node), modal: () => element.current });
  return element;
}
