import type { ReactNode } from 'react';
import type { MenuBuilder, MenuEntry, MenuFactory, MenuItems, MenuNested } from './menuTypes';

const maxNesting = 10;

function MenuRow({ icon, text, iconClass }: { icon: ReactNode; text: ReactNode; iconClass?: string }) {
  return (
    <span className="flex items-center gap-3">
      <span className={iconClass ?? 'text-neutral-400'}>{icon}</span>
      <span className="truncate">{text}</span>
    </span>
  );
}

export const menuBuilder: MenuBuilder = {
  item: (row, onSelect, options = {}) => ({ type: 'item', row, onSelect, ...options }),
  menu: (row, items, options = {}) => ({ type: 'submenu', row, items, ...options }),
  separator: (options = {}) => ({ type: 'separator', ...options }),
  custom: (element) => ({ type: 'custom', element }),
  row: (icon, text, iconClass) => <MenuRow icon={icon} text={text} iconClass={iconClass} />,
  label: (text) => <span className="truncate">{text}</span>,
};

function flatten(value: MenuNested, depth: number, out: MenuEntry[]) {
  if (!value) return;
  if (Array.isArray(value)) {
    if (depth >= maxNesting) return;
    for (const inner of value) flatten(inner, depth + 1, out);
    return;
  }
  out.push(value);
}

function flattened(value: MenuNested): MenuEntry[] {
  const out: MenuEntry[] = [];
  flatten(value, 0, out);
  return out;
}

// Runs a factory with the builder; nested lists are flattened (up to ten
// levels) and empty and false entries dropped, for promised lists as well.
export function buildMenu(factory: MenuFactory): MenuItems {
  const built = factory(menuBuilder);
  if (built instanceof Promise) return built.then(flattened);
  return flattened(built);
}

export function resolveItems(items: MenuItems | MenuFactory): MenuItems {
  return typeof items === 'function' ? buildMenu(items) : items;
}
