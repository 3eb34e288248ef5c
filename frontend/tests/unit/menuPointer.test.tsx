import { act, fireEvent, render, screen } from '@testing-library/react';
import { useEffect } from 'react';
import { describe, expect, it, vi } from 'vitest';
import { useContextMenu } from '../../src/components/contextMenu';
import { submenuGraceMs } from '../../src/components/contextMenu/useHoverIntent';
import type { MenuEntry } from '../../src/components/contextMenu/menuTypes';

const item = (text: string, onSelect: () => void): MenuEntry => ({ type: 'item', row: text, key: text, onSelect });

// A song row that plays when clicked, with its context menu open and the
// menu's portal inside the row, as the catalogue screens render it.
function RowWithMenu({ onRowClick, chosen }: { onRowClick: () => void; chosen: (text: string) => void }) {
  const menu = useContextMenu();
  useEffect(() => {
    menu.open(
      {
        items: [
          { type: 'submenu', row: 'Add to playlist', key: 'Add to playlist', items: [item('Road Trip', () => chosen('Road Trip'))] },
          item('Add to queue', () => chosen('Add to queue')),
          item('Go to artist', () => chosen('Go to artist')),
        ],
      },
      { clientX: 10, clientY: 10 },
    );
    // Opened once, as a right click does.
  }, []);
  return (
    <div role="row" onClick={onRowClick}>
      Song row
      {menu.portal}
    </div>
  );
}

function setUp() {
  const onRowClick = vi.fn();
  const chosen = vi.fn();
  render(<RowWithMenu onRowClick={onRowClick} chosen={chosen} />);
  return { onRowClick, chosen };
}

const menuItem = (name: string) => screen.getByRole('menuitem', { name });

describe('the context menu under the pointer', () => {
  it('keeps a submenu open while the pointer crosses a neighbour on its way, and the chosen item stays in the menu', () => {
    vi.useFakeTimers();
    try {
      const { onRowClick, chosen } = setUp();
      fireEvent.mouseOver(menuItem('Add to playlist'));
      expect(screen.getByRole('menuitem', { name: 'Road Trip' })).toBeTruthy();
      // Diagonally down and right: across "Add to queue" into the submenu.
      fireEvent.mouseOver(menuItem('Add to queue'));
      act(() => void vi.advanceTimersByTime(submenuGraceMs / 3));
      fireEvent.mouseOver(menuItem('Road Trip'));
      act(() => void vi.advanceTimersByTime(submenuGraceMs * 2));
      fireEvent.click(menuItem('Road Trip'));
      expect(chosen).toHaveBeenCalledWith('Road Trip');
      expect(onRowClick).not.toHaveBeenCalled();
      expect(screen.queryByRole('menu')).toBeNull();
    } finally {
      vi.useRealTimers();
    }
  });

  it('moves to the neighbour once the pointer rests there', () => {
    vi.useFakeTimers();
    try {
      setUp();
      fireEvent.mouseOver(menuItem('Add to playlist'));
      fireEvent.mouseOver(menuItem('Go to artist'));
      expect(screen.getByRole('menuitem', { name: 'Road Trip' })).toBeTruthy();
      act(() => void vi.advanceTimersByTime(submenuGraceMs + 10));
      expect(screen.queryByRole('menuitem', { name: 'Road Trip' })).toBeNull();
    } finally {
      vi.useRealTimers();
    }
  });

  it.each(['Add to queue', 'Go to artist'])('a click on "%s" acts and never reaches the row beneath', (name) => {
    const { onRowClick, chosen } = setUp();
    fireEvent.mouseDown(menuItem(name));
    fireEvent.mouseUp(menuItem(name));
    fireEvent.click(menuItem(name));
    expect(chosen).toHaveBeenCalledWith(name);
    expect(onRowClick).not.toHaveBeenCalled();
  });
});
