import clsx from 'clsx';
import { useCallback, useEffect, useLayoutEffect, useRef, useState, type KeyboardEvent, type RefObject } from 'react';
import { ChevronRightIcon } from '../icons';
import { useLayer } from '../layers';
import { resolveItems } from './menuBuilder';
import type { MenuEntry, MenuItems, MenuSearch, SubmenuEntry } from './menuTypes';
import { keyMatches, placeMenu } from './placement';
import { useHoverIntent } from './useHoverIntent';

const baseLayer = 50;
const inertEvent = { preventDefault: () => {} };

// A list that cannot be built (a failed request behind it) closes the menu.
function usePromisedItems(items: MenuItems, onFailure: () => void): MenuEntry[] | null {
  const [resolved, setResolved] = useState<MenuEntry[] | null>(Array.isArray(items) ? items : null);
  useEffect(() => {
    if (Array.isArray(items)) {
      setResolved(items);
      return;
    }
    let current = true;
    setResolved(null);
    items.then(
      (list) => {
        if (current) setResolved(list);
      },
      (error: unknown) => {
        console.error('Menu could not be built:', error);
        if (current) onFailure();
      },
    );
    return () => {
      current = false;
    };
  }, [items, onFailure]);
  return resolved;
}

function useWindowSize() {
  const [size, setSize] = useState({ width: window.innerWidth, height: window.innerHeight });
  useEffect(() => {
    const onResize = () => setSize({ width: window.innerWidth, height: window.innerHeight });
    window.addEventListener('resize', onResize);
    return () => window.removeEventListener('resize', onResize);
  }, []);
  return size;
}

export interface ContextMenuProps {
  items: MenuItems;
  search?: MenuSearch;
  parentRef: RefObject<HTMLElement>;
  depth: number;
  onClose: () => void;
  // A submenu opened from the keyboard takes the focus; ArrowLeft goes back.
  focusOnOpen?: boolean;
  onBack?: () => void;
}

// One level of a menu, placed beside its parent element (the point for the
// top level, the row for a submenu).
export function ContextMenu({ items, search, parentRef, depth, onClose, focusOnOpen = false, onBack }: ContextMenuProps) {
  const list = useRef<HTMLDivElement>(null);
  const entries = usePromisedItems(items, onClose);
  const view = useWindowSize();
  const [position, setPosition] = useState<{ left: number; top: number } | null>(null);
  const [searchText, setSearchText] = useState('');
  const rowRefs = useRef<Map<number, HTMLElement>>(new Map());
  // A submenu is a layer of its own above its menu: Escape closes it first.
  useLayer({
    open: depth > 0 && !!onBack,
    onClose: () => onBack?.(),
    contains: (node) => !!list.current?.contains(node),
    nested: true,
  });

  useLayoutEffect(() => {
    if (!list.current || !parentRef.current || !entries) return;
    const parent = parentRef.current.getBoundingClientRect();
    const menu = list.current.getBoundingClientRect();
    setPosition(placeMenu(parent, { width: menu.width, height: menu.height }, view));
  }, [entries, view, parentRef, searchText]);

  if (!entries) return null;
  return (
    <MenuLevel
      list={list}
      entries={entries}
      search={search}
      searchText={searchText}
      setSearchText={setSearchText}
      position={position}
      view={view}
      depth={depth}
      onClose={onClose}
      rowRefs={rowRefs}
      focusOnOpen={focusOnOpen}
      onBack={onBack}
    />
  );
}

function levelEntries(list: HTMLElement, depth: number): HTMLElement[] {
  return Array.from(list.querySelectorAll<HTMLElement>(`[data-menu-entry="${depth}"]`)).filter(
    (element) => !(element instanceof HTMLButtonElement && element.disabled),
  );
}

const isTextField = (target: EventTarget) => target instanceof HTMLInputElement || target instanceof HTMLTextAreaElement;

function MenuLevel({
  list,
  entries,
  search,
  searchText,
  setSearchText,
  position,
  view,
  depth,
  onClose,
  rowRefs,
  focusOnOpen,
  onBack,
}: {
  list: RefObject<HTMLDivElement>;
  entries: MenuEntry[];
  search?: MenuSearch;
  searchText: string;
  setSearchText: (text: string) => void;
  position: { left: number; top: number } | null;
  view: { width: number; height: number };
  depth: number;
  onClose: () => void;
  rowRefs: { current: Map<number, HTMLElement> };
  focusOnOpen: boolean;
  onBack?: () => void;
}) {
  const searching = search !== undefined && searchText.trim() !== '';
  const visible = entries.filter((entry) => entry.type === 'custom' || entry.type === 'separator' || keyMatches(entry.key, search ? searchText : ''));
  // Only entries with a text key can match a search; the others show regardless.
  const anyMatch = visible.some((entry) => (entry.type === 'item' || entry.type === 'submenu') && typeof entry.key === 'string');
  const { hovered, enter: setHovered, openNow } = useHoverIntent((index) => visible[index]?.type === 'submenu');
  const [openedByKey, setOpenedByKey] = useState(false);

  // The top level takes the focus as it shows, so that the keyboard works in
  // it and Escape finds it; a submenu only when the keyboard opened it (its
  // search field takes the focus by itself).
  const placed = position !== null;
  useEffect(() => {
    const element = list.current;
    if (!placed || !element || element.contains(document.activeElement)) return;
    if (depth === 0) element.focus({ preventScroll: true });
    else if (focusOnOpen) levelEntries(element, depth)[0]?.focus({ preventScroll: true });
  }, [placed, depth, focusOnOpen, list]);

  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    const element = list.current;
    if (!element) return;
    const entries = levelEntries(element, depth);
    const at = entries.indexOf(document.activeElement as HTMLElement);
    const typing = isTextField(event.target);
    let next: HTMLElement | undefined;
    switch (event.key) {
      case 'ArrowDown':
        next = entries[(at + 1) % entries.length];
        break;
      case 'ArrowUp':
        next = entries[at <= 0 ? entries.length - 1 : at - 1];
        break;
      case 'Home':
        if (typing) return;
        next = entries[0];
        break;
      case 'End':
        if (typing) return;
        next = entries[entries.length - 1];
        break;
      case 'ArrowLeft':
        if (typing || !onBack) return;
        event.preventDefault();
        event.stopPropagation();
        onBack();
        return;
      default:
        return;
    }
    event.preventDefault();
    event.stopPropagation();
    next?.focus({ preventScroll: true });
  };

  return (
    <div
      ref={list}
      role="menu"
      tabIndex={-1}
      onKeyDown={onKeyDown}
      className="fixed min-w-[12rem] overflow-y-auto rounded-md border border-neutral-700 bg-neutral-900 py-1 text-sm text-neutral-100 shadow-xl outline-none"
      style={{
        left: position?.left ?? 0,
        top: position?.top ?? 0,
        maxHeight: view.height,
        maxWidth: view.width,
        zIndex: baseLayer + depth,
        visibility: position ? 'visible' : 'hidden',
      }}
    >
      {search && (
        <div className="px-2 pb-1">
          <input
            autoFocus
            type="text"
            value={searchText}
            placeholder={search.placeholder}
            onChange={(event) => setSearchText(event.target.value)}
            className="w-full rounded bg-neutral-800 px-2 py-1 text-sm outline-none focus:ring-1 focus:ring-neutral-500"
          />
        </div>
      )}
      {visible.map((entry, index) => {
        switch (entry.type) {
          case 'separator': {
            const hidden = (entry.hide === true && searching) || (entry.hide === 'no-results' && searching && !anyMatch);
            return hidden ? null : <hr key={index} role="separator" className="my-1 border-neutral-700" />;
          }
          case 'custom':
            return <div key={index}>{entry.element}</div>;
          case 'item':
            return (
              <button
                key={index}
                type="button"
                role="menuitem"
                tabIndex={-1}
                data-menu-entry={depth}
                disabled={entry.disabled}
                onMouseEnter={() => setHovered(index)}
                onClick={() => {
                  entry.onSelect(inertEvent);
                  onClose();
                }}
                className={clsx(
                  'block w-full px-3 py-1.5 text-left outline-none hover:bg-neutral-800 focus:bg-neutral-800 disabled:cursor-default disabled:opacity-40',
                  entry.link && 'hover:underline',
                )}
              >
                {entry.row}
              </button>
            );
          case 'submenu':
            return (
              <SubmenuRow
                key={index}
                entry={entry}
                depth={depth}
                open={hovered === index}
                openedByKey={openedByKey}
                onHover={() => setHovered(index)}
                onOpenByKey={() => {
                  setOpenedByKey(true);
                  openNow(index);
                }}
                onBack={() => {
                  setOpenedByKey(false);
                  openNow(null);
                  rowRefs.current.get(index)?.focus({ preventScroll: true });
                }}
                onClose={onClose}
                registerRow={(element) => {
                  if (element) rowRefs.current.set(index, element);
                  else rowRefs.current.delete(index);
                }}
              />
            );
        }
      })}
    </div>
  );
}

function SubmenuRow({
  entry,
  depth,
  open,
  openedByKey,
  onHover,
  onOpenByKey,
  onBack,
  onClose,
  registerRow,
}: {
  entry: SubmenuEntry;
  depth: number;
  open: boolean;
  openedByKey: boolean;
  onHover: () => void;
  onOpenByKey: () => void;
  onBack: () => void;
  onClose: () => void;
  registerRow: (element: HTMLElement | null) => void;
}) {
  const row = useRef<HTMLDivElement>(null);
  const [items, setItems] = useState<MenuItems | null>(null);
  // A stable ref callback: a new one each render would detach the row while
  // the submenu measures it, and the submenu would never be placed.
  const register = useRef(registerRow);
  register.current = registerRow;
  const attach = useCallback((element: HTMLDivElement | null) => {
    (row as { current: HTMLDivElement | null }).current = element;
    register.current(element);
  }, []);
  useEffect(() => {
    if (open && items === null) setItems(resolveItems(entry.items));
  }, [open, items, entry.items]);
  return (
    <div
      ref={attach}
      role="menuitem"
      aria-haspopup="menu"
      aria-expanded={open}
      tabIndex={-1}
      data-menu-entry={depth}
      onMouseEnter={onHover}
      onClick={(event) => {
        if (event.target === event.currentTarget || !open) onHover();
      }}
      onKeyDown={(event) => {
        if (event.target !== event.currentTarget) return;
        if (event.key !== 'Enter' && event.key !== ' ' && event.key !== 'ArrowRight') return;
        event.preventDefault();
        event.stopPropagation();
        onOpenByKey();
      }}
      className={clsx(
        'flex cursor-default items-center justify-between px-3 py-1.5 outline-none hover:bg-neutral-800 focus:bg-neutral-800',
        open && 'bg-neutral-800',
      )}
    >
      {entry.row}
      <ChevronRightIcon className="h-4 w-4 text-neutral-500" />
      {open && items && (
        <ContextMenu
          items={items}
          search={entry.search}
          parentRef={row}
          depth={depth + 1}
          onClose={onClose}
          focusOnOpen={openedByKey}
          onBack={onBack}
        />
      )}
    </div>
  );
}
