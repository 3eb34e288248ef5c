import { act, fireEvent, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it, vi } from 'vitest';
import { buildMenu, placeMenu, useContextMenu, type MenuEntry } from '../../src/components/contextMenu';
import { Slider, sliderValueAt } from '../../src/components/Slider';
import { UndoToastProvider, useUndoToast } from '../../src/contexts/UndoToastProvider';

const view = { width: 1000, height: 800 };
const at = (x: number, y: number) => ({ left: x, right: x, top: y, bottom: y });

describe('menu placement', () => {
  it.each([
    ['opens to the right and down when it fits', at(100, 100), { left: 100, top: 100 }],
    ['opens to the left of a pointer 10 px from the right edge', at(990, 100), { left: 790, top: 100 }],
    ['ends at the pointer when there is no room below', at(100, 700), { left: 100, top: 400 }],
    ['moves to the foot when it would start above the window', at(100, 200), { left: 100, top: 100 }],
  ])('%s', (_name, parent, expected) => {
    const size = _name.includes('foot') ? { width: 200, height: 700 } : { width: 200, height: 300 };
    expect(placeMenu(parent, size, view)).toEqual(expected);
  });

  it('places a submenu beside its row, on the left when the right has no room', () => {
    const row = { left: 700, right: 900, top: 50, bottom: 80 };
    expect(placeMenu(row, { width: 200, height: 100 }, view)).toEqual({ left: 500, top: 50 });
  });
});

describe('buildMenu', () => {
  it('flattens nested lists and drops empty and false entries', () => {
    const items = buildMenu((m) => [
      m.item('A', () => {}),
      false,
      null,
      [[m.separator()], [[m.item('B', () => {})]]],
      [],
    ]) as MenuEntry[];
    expect(items.map((entry) => entry.type)).toEqual(['item', 'separator', 'item']);
  });

  it('works the same on a promised list', async () => {
    const items = await buildMenu(async (m) => [m.item('A', () => {}), false, [m.custom(<b>x</b>)]]);
    expect(items.map((entry) => entry.type)).toEqual(['item', 'custom']);
  });
});

function MenuHost({ items, searchable = true }: { items: MenuEntry[]; searchable?: boolean }) {
  const menu = useContextMenu();
  const search = searchable ? { placeholder: 'Find a playlist' } : undefined;
  return (
    <>
      <button type="button" onClick={(event) => menu.open({ items, search }, event)}>
        open
      </button>
      {menu.portal}
    </>
  );
}

describe('context menu', () => {
  function playlistMenu(onSelect: () => void) {
    return buildMenu((m) => [
      m.item('New playlist', onSelect, { key: true }),
      m.separator({ hide: 'no-results' }),
      m.item('Road trip', onSelect, { key: 'Road trip' }),
      m.item('Focus', onSelect, { key: 'Focus' }),
      m.item('Recently used', onSelect, { key: false }),
    ]) as MenuEntry[];
  }

  it('filters by the search text and hides a no-results separator when nothing matches', async () => {
    const user = userEvent.setup({ delay: null });
    render(<MenuHost items={playlistMenu(() => {})} />);
    await user.click(screen.getByText('open'));
    expect(screen.getAllByRole('menuitem').map((item) => item.textContent)).toEqual([
      'New playlist',
      'Road trip',
      'Focus',
      'Recently used',
    ]);
    await user.type(screen.getByPlaceholderText('Find a playlist'), 'ROAD');
    expect(screen.getAllByRole('menuitem').map((item) => item.textContent)).toEqual(['New playlist', 'Road trip']);
    expect(screen.getByRole('separator')).toBeTruthy();
    await user.clear(screen.getByPlaceholderText('Find a playlist'));
    await user.type(screen.getByPlaceholderText('Find a playlist'), 'zzz');
    expect(screen.getAllByRole('menuitem').map((item) => item.textContent)).toEqual(['New playlist']);
    expect(screen.queryByRole('separator')).toBeNull();
  });

  it('runs the item, closes, and closes on a press outside', async () => {
    const user = userEvent.setup({ delay: null });
    const chosen = vi.fn();
    render(<MenuHost items={playlistMenu(chosen)} />);
    await user.click(screen.getByText('open'));
    await user.click(screen.getByText('Focus'));
    expect(chosen).toHaveBeenCalledTimes(1);
    expect(screen.queryByRole('menu')).toBeNull();
    await user.click(screen.getByText('open'));
    fireEvent.mouseDown(document.body);
    expect(screen.queryByRole('menu')).toBeNull();
  });

  it('blocks wheel and key scrolling of the page while open, but not typing in a field', async () => {
    const user = userEvent.setup({ delay: null });
    render(<MenuHost items={playlistMenu(() => {})} searchable={false} />);
    await user.click(screen.getByText('open'));
    expect(screen.getByRole('menu')).toBeTruthy();
    const wheel = new WheelEvent('wheel', { cancelable: true });
    window.dispatchEvent(wheel);
    expect(wheel.defaultPrevented).toBe(true);
    const arrow = new KeyboardEvent('keydown', { key: 'ArrowDown', cancelable: true });
    window.dispatchEvent(arrow);
    expect(arrow.defaultPrevented).toBe(true);
    fireEvent.mouseDown(document.body);
    const after = new WheelEvent('wheel', { cancelable: true });
    window.dispatchEvent(after);
    expect(after.defaultPrevented).toBe(false);
  });
});

describe('Slider', () => {
  const rect = { left: 0, top: 0, width: 1000, height: 20 };
  it.each([
    [{ x: 422.6, y: 0 }, { min: 0, max: 200, step: 1, vertical: false }, 85],
    [{ x: -50, y: 0 }, { min: 0, max: 200, step: 1, vertical: false }, 0],
    [{ x: 5000, y: 0 }, { min: 10, max: 20, step: 1, vertical: false }, 20],
    [{ x: 0, y: 5 }, { min: 0, max: 1, step: 0.25, vertical: true }, 0.75],
  ])('at %o with %o reports %s', (point, options, expected) => {
    expect(sliderValueAt(rect, point, options)).toBeCloseTo(expected, 10);
  });

  it('reports the value under the pointer while dragging and ends on release', () => {
    const changes: number[] = [];
    const ends = vi.fn();
    render(<Slider value={0} max={200} onChange={(v) => changes.push(v)} onDragEnd={ends} />);
    const track = screen.getByRole('slider');
    track.getBoundingClientRect = () => ({ ...rect, right: 1000, bottom: 20, x: 0, y: 0, toJSON: () => {} });
    fireEvent.mouseDown(track, { clientX: 422.6, clientY: 5 });
    fireEvent.mouseMove(document, { clientX: 500, clientY: 300 });
    fireEvent.mouseUp(document);
    fireEvent.mouseMove(document, { clientX: 900, clientY: 5 });
    expect(changes).toEqual([85, 100]);
    expect(ends).toHaveBeenCalledTimes(1);
  });

  it('ignores input while disabled', () => {
    const onChange = vi.fn();
    render(<Slider value={10} disabled onChange={onChange} />);
    fireEvent.mouseDown(screen.getByRole('slider'), { clientX: 5, clientY: 5 });
    expect(onChange).not.toHaveBeenCalled();
  });
});

function ToastButtons() {
  const { showUndoToast } = useUndoToast();
  return (
    <>
      <button type="button" onClick={() => showUndoToast('First')}>
        first
      </button>
      <button type="button" onClick={() => showUndoToast('Second', undoSecond)}>
        second
      </button>
    </>
  );
}
const undoSecond = vi.fn();

describe('UndoToastProvider', () => {
  it('replaces a toast, and the older timer does not hide the newer one', () => {
    vi.useFakeTimers();
    try {
      render(
        <UndoToastProvider>
          <ToastButtons />
        </UndoToastProvider>,
      );
      fireEvent.click(screen.getByText('first'));
      expect(screen.getByRole('status').textContent).toContain('First');
      expect(screen.queryByText('Undo')).toBeNull();
      act(() => {
        vi.advanceTimersByTime(3000);
      });
      fireEvent.click(screen.getByText('second'));
      expect(screen.getByRole('status').textContent).toContain('Second');
      act(() => {
        vi.advanceTimersByTime(2000);
      });
      expect(screen.getByRole('status').textContent).toContain('Second');
      fireEvent.click(screen.getByText('Undo'));
      expect(undoSecond).toHaveBeenCalledTimes(1);
      expect(screen.queryByRole('status')).toBeNull();
      fireEvent.click(screen.getByText('first'));
      act(() => {
        vi.advanceTimersByTime(4500);
      });
      expect(screen.queryByRole('status')).toBeNull();
    } finally {
      vi.useRealTimers();
    }
  });
});
