import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { SwipeableSongButton } from '../../src/features/mobile/SwipeableSongButton';

type Step = { at: number; x?: number; y?: number; end?: boolean };

function setup() {
  const calls = { click: vi.fn(), add: vi.fn(), hold: vi.fn() };
  render(
    <SwipeableSongButton onClick={calls.click} onSwipeAdd={calls.add} onLongPress={calls.hold} label="Row">
      Song
    </SwipeableSongButton>,
  );
  return { row: screen.getByRole('button', { name: 'Row' }), calls };
}

// Fingers down at (100, 100) at time 0, then each step at its own time.
function gesture(row: HTMLElement, steps: Step[]) {
  const origin = Date.now();
  fireEvent.touchStart(row, { touches: [{ clientX: 100, clientY: 100 }] });
  for (const step of steps) {
    act(() => vi.advanceTimersByTime(origin + step.at - Date.now()));
    if (step.end) fireEvent.touchEnd(row, { touches: [] });
    else fireEvent.touchMove(row, { touches: [{ clientX: 100 + (step.x ?? 0), clientY: 100 + (step.y ?? 0) }] });
  }
}

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

describe('SwipeableSongButton', () => {
  it.each([
    { name: '50 px slowly springs back', steps: [{ at: 100, x: 20 }, { at: 300, x: 50 }, { at: 400, end: true }], added: 0 },
    { name: '50 px within 60 ms adds', steps: [{ at: 20, x: 20 }, { at: 60, x: 50 }, { at: 60, end: true }], added: 1 },
    { name: '75 px slowly adds', steps: [{ at: 200, x: -40 }, { at: 500, x: -75 }, { at: 600, end: true }], added: 1 },
    { name: '13 px vertical leaves the page to scroll', steps: [{ at: 50, y: 13 }, { at: 200, x: 90, y: 20 }, { at: 500, end: true }], added: 0 },
  ])('$name', ({ steps, added }) => {
    const { row, calls } = setup();
    gesture(row, steps);
    expect(calls.add).toHaveBeenCalledTimes(added);
    expect(calls.hold).not.toHaveBeenCalled();
    fireEvent.click(row);
    // The click after a swipe is swallowed; after scrolling it is an ordinary tap.
    expect(calls.click).toHaveBeenCalledTimes(steps[0].y ? 1 : 0);
  });

  it('a hold of 420 ms opens the sheet and swallows the click that follows', () => {
    const { row, calls } = setup();
    gesture(row, [{ at: 419, x: 3 }]);
    expect(calls.hold).not.toHaveBeenCalled();
    gesture(row, [{ at: 420, x: 3 }, { at: 600, end: true }]);
    expect(calls.hold).toHaveBeenCalledTimes(1);
    fireEvent.click(row);
    expect(calls.click).not.toHaveBeenCalled();
    expect(calls.add).not.toHaveBeenCalled();
    fireEvent.click(row);
    expect(calls.click).toHaveBeenCalledTimes(1);
  });

  it('a vertical move of 13 px cancels the hold', () => {
    const { row, calls } = setup();
    gesture(row, [{ at: 100, y: 13 }, { at: 500, y: 13 }, { at: 600, end: true }]);
    expect(calls.hold).not.toHaveBeenCalled();
  });

  it('follows the finger up to 140 px and names the action past 80 px', () => {
    const { row } = setup();
    gesture(row, [{ at: 50, x: 60 }]);
    const label = screen.getByText('Add to queue');
    expect(row.style.transform).toBe('translateX(60px)');
    expect(label.style.visibility).toBe('hidden');
    fireEvent.touchMove(row, { touches: [{ clientX: 100 + 200, clientY: 100 }] });
    expect(row.style.transform).toBe('translateX(140px)');
    expect(label.style.visibility).toBe('visible');
    fireEvent.touchCancel(row, { touches: [] });
    expect(row.style.transform).toBe('');
  });

  it('a second finger ends the gesture without adding', () => {
    const { row, calls } = setup();
    gesture(row, [{ at: 50, x: 30 }]);
    fireEvent.touchMove(row, { touches: [{ clientX: 200, clientY: 100 }, { clientX: 10, clientY: 10 }] });
    fireEvent.touchEnd(row, { touches: [] });
    expect(calls.add).not.toHaveBeenCalled();
  });
});
