import type { ReactNode } from 'react';

// What onSelect receives: menus are also opened without a real event.
export interface MenuSelectEvent {
  preventDefault: () => void;
}

export interface MenuSearch {
  placeholder: string;
}

// A string is matched against the search text; true is always shown, false is
// hidden while a search is set.
export type MenuKey = string | boolean;

export interface MenuItemEntry {
  type: 'item';
  row: ReactNode;
  onSelect: (event: MenuSelectEvent) => void;
  key?: MenuKey;
  disabled?: boolean;
  link?: boolean;
}

export interface SubmenuEntry {
  type: 'submenu';
  row: ReactNode;
  items: MenuItems | MenuFactory;
  search?: MenuSearch;
  key?: MenuKey;
}

export interface SeparatorEntry {
  type: 'separator';
  hide?: true | 'no-results';
}

export interface CustomEntry {
  type: 'custom';
  element: ReactNode;
}

export type MenuEntry = MenuItemEntry | SubmenuEntry | SeparatorEntry | CustomEntry;
export type MenuItems = MenuEntry[] | Promise<MenuEntry[]>;

export type MenuNested = MenuEntry | false | null | undefined | MenuNested[];
export type MenuFactory = (builder: MenuBuilder) => MenuNested | Promise<MenuNested>;

export interface MenuDescription {
  items: MenuItems;
  search?: MenuSearch;
}

export interface MenuBuilder {
  item: (row: ReactNode, onSelect: MenuItemEntry['onSelect'], options?: Partial<Omit<MenuItemEntry, 'type' | 'row' | 'onSelect'>>) => MenuItemEntry;
  menu: (row: ReactNode, items: MenuItems | MenuFactory, options?: { search?: MenuSearch; key?: MenuKey }) => SubmenuEntry;
  separator: (options?: { hide?: true | 'no-results' }) => SeparatorEntry;
  custom: (element: ReactNode) => CustomEntry;
  row: (icon: ReactNode, text: ReactNode, iconClass?: string) => ReactNode;
  label: (text: ReactNode) => ReactNode;
}
