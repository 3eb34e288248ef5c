import { act, fireEvent, render, renderHook, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { QueueSheet, queueCountLine } from '../../src/features/mobile/QueueSheet';
import { fullPlayerSlideMs, useFullPlayerHistory } from '../../src/features/mobile/useFullPlayerHistory';
import type { SongItem } from '../../src/lib/types';

const song = (id: string): SongItem => ({ id, title: `Song ${id}`, artist: 'Artist', album: 'Album', albumId: 'al', duration: 100 });
const queue = ['a', 'b', 'c', 'd'].map(song);

function renderQueue(queueIndex = 1) {
  const calls = { play: vi.fn(), remove: vi.fn(), reorder: vi.fn(), close: vi.fn() };
  render(
    <QueueSheet
      queue={queue}
      queueIndex={queueIndex}
      disabled={false}
      onPlayIndex={calls.play}
      onRemove={calls.remove}
      onReorder={calls.reorder}
      onClose={calls.close}
    />,
  );
  const entries = within(screen.getByRole('list', { name: 'Queue entries' })).getAllByRole('button', { name: /Song/ });
  return { calls, entries };
}

describe('the queue sheet', () => {
  afterEach(() => vi.useRealTimers());

  it('counts the songs from 1 and marks the current one', () => {
    expect(queueCountLine(4, 1)).toBe('4 songs - Now playing #2');
    const { entries } = renderQueue();
    expect(screen.getByText('4 songs - Now playing #2')).toBeTruthy();
    expect(entries[1].getAttribute('aria-current')).toBe('true');
  });

  it('plays an entry on a tap, Enter or Space and closes', () => {
    const { calls, entries } = renderQueue();
    fireEvent.click(entries[3]);
    fireEvent.keyDown(entries[0], { key: 'Enter' });
    fireEvent.keyDown(entries[2], { key: ' ' });
    fireEvent.keyDown(entries[2], { key: 'a' });
    expect(calls.play.mock.calls).toEqual([[3], [0], [2]]);
    expect(calls.close).toHaveBeenCalledTimes(3);
  });

  it('removes and moves only the entries after the current one', () => {
    const { calls, entries } = renderQueue();
    expect(screen.getAllByRole('button', { name: 'Remove from queue' })).toHaveLength(2);
    fireEvent.click(within(entries[3]).getByRole('button', { name: 'Remove from queue' }));
    expect(calls.remove).toHaveBeenCalledWith(3);
    expect(calls.play).not.toHaveBeenCalled();
    expect(entries[0].getAttribute('draggable')).toBe('false');
    const data = { setData: () => {}, effectAllowed: '' };
    fireEvent.dragStart(entries[3], { dataTransfer: data });
    fireEvent.dragOver(entries[2], { dataTransfer: data });
    fireEvent.drop(entries[2], { dataTransfer: data });
    fireEvent.dragStart(entries[3], { dataTransfer: data });
    fireEvent.drop(entries[0], { dataTransfer: data });
    expect(calls.reorder.mock.calls).toEqual([[3, 2]]);
  });

  it('moves by touch after a 300 ms hold, and a quick touch does not', () => {
    vi.useFakeTimers();
    const { calls, entries } = renderQueue();
    document.elementFromPoint = () => entries[2];
    const touch = { clientX: 10, clientY: 10 };
    fireEvent.touchStart(entries[3], { touches: [touch] });
    act(() => void vi.advanceTimersByTime(250));
    fireEvent.touchMove(entries[3], { touches: [touch] });
    fireEvent.touchEnd(entries[3], { changedTouches: [touch] });
    expect(calls.reorder).not.toHaveBeenCalled();
    fireEvent.touchStart(entries[3], { touches: [touch] });
    act(() => void vi.advanceTimersByTime(300));
    fireEvent.touchMove(entries[3], { touches: [{ clientX: 10, clientY: 60 }] });
    fireEvent.touchEnd(entries[3], { changedTouches: [touch] });
    expect(calls.reorder.mock.calls).toEqual([[3, 2]]);
    fireEvent.click(entries[3]);
    expect(calls.play).not.toHaveBeenCalled();
  });
});

describe('the full player history entry', () => {
  beforeEach(() => window.history.replaceState(null, ''));

  it('is pushed on open; the back action closes, and a close from the controls takes it back', async () => {
    vi.useFakeTimers();
    const back = vi.spyOn(window.history, 'back').mockImplementation(() => window.dispatchEvent(new PopStateEvent('popstate')));
    const { result } = renderHook(useFullPlayerHistory);
    act(() => result.current.open());
    expect(window.history.state).toEqual({ mobileFullPlayer: true });
    expect(result.current.shown).toBe(true);
    act(() => void window.dispatchEvent(new PopStateEvent('popstate')));
    expect(result.current.phase).toBe('closing');
    act(() => void vi.advanceTimersByTime(fullPlayerSlideMs));
    expect(result.current.shown).toBe(false);
    expect(back).not.toHaveBeenCalled();

    act(() => result.current.open());
    act(() => result.current.close());
    expect(back).toHaveBeenCalledTimes(1);
    act(() => void vi.advanceTimersByTime(fullPlayerSlideMs));
    expect(result.current.shown).toBe(false);
    // It opens again afterwards with a fresh entry.
    act(() => result.current.open());
    expect(result.current.shown).toBe(true);
    back.mockRestore();
    vi.useRealTimers();
  });
});
