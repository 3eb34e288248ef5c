export interface Rect {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

export interface Size {
  width: number;
  height: number;
}

// A menu opens to the right of its parent when it fits, else to the left; it
// starts at the parent's top when it fits below, else it ends at the parent's
// bottom; a top above the window moves it to the window's foot.
export function placeMenu(parent: Rect, menu: Size, view: Size): { left: number; top: number } {
  const width = Math.min(menu.width, view.width);
  const height = Math.min(menu.height, view.height);
  const left = parent.right + width <= view.width ? parent.right : parent.left - width;
  let top = parent.bottom + height <= view.height ? parent.top : parent.bottom - height;
  if (top < 0) top = view.height - height;
  return { left, top };
}

// Whether a search text lets an entry with this key show.
export function keyMatches(key: string | boolean | undefined, search: string): boolean {
  const text = search.trim().toLowerCase();
  if (key === undefined || key === true) return true;
  if (text === '') return true;
  if (key === false) return false;
  return key.toLowerCase().includes(text);
}
