import clsx from 'clsx';
import { useEffect, useRef, useState, type DragEvent, type KeyboardEvent, type TouchEvent } from 'react';
import { CloseIcon } from '../../components/icons';
import type { SongItem } from '../../lib/types';
import { BottomSheet } from './BottomSheet';
import { SongCover } from './SongCover';
import { songArtist, songTitle } from './songText';

export const queueHoldMs = 300;
// A finger that moves this far before the hold ends is scrolling the list.
const holdSlopPx = 10;

export function queueCountLine(length: number, queueIndex: number): string {
  const count = `${length} ${length === 1 ? 'song' : 'songs'}`;
  return queueIndex >= 0 ? `${count} - Now playing #${queueIndex + 1}` : count;
}

interface TouchReorder {
  from: number;
  x: number;
  y: number;
  timer: ReturnType<typeof setTimeout> | null;
  holding: boolean;
  over: number | null;
}

function indexUnder(x: number, y: number): number | null {
  const element = document.elementFromPoint(x, y)?.closest('[data-queue-index]');
  if (!element) return null;
  return Number(element.getAttribute('data-queue-index'));
}

export function QueueSheet({
  queue,
  queueIndex,
  disabled,
  onPlayIndex,
  onRemove,
  onReorder,
  onClose,
}: {
  queue: SongItem[];
  queueIndex: number;
  disabled: boolean;
  onPlayIndex: (index: number) => void;
  onRemove: (index: number) => void;
  onReorder: (from: number, to: number) => void;
  onClose: () => void;
}) {
  const list = useRef<HTMLOListElement>(null);
  const touch = useRef<TouchReorder | null>(null);
  const [dragFrom, setDragFrom] = useState<number | null>(null);
  const [dropOn, setDropOn] = useState<number | null>(null);
  const swallowClick = useRef(false);
  const movable = (index: number) => !disabled && index > queueIndex;

  // React listens to touch moves passively; a held row must stop the list
  // from scrolling under the finger.
  useEffect(() => {
    const element = list.current;
    if (!element) return;
    const move = (event: globalThis.TouchEvent) => {
      if (touch.current?.holding) event.preventDefault();
    };
    element.addEventListener('touchmove', move, { passive: false });
    return () => element.removeEventListener('touchmove', move);
  }, [queue.length === 0]);
  useEffect(() => () => {
    if (touch.current?.timer) clearTimeout(touch.current.timer);
  }, []);

  const play = (index: number) => {
    if (swallowClick.current) {
      swallowClick.current = false;
      return;
    }
    if (disabled) return;
    onPlayIndex(index);
    onClose();
  };
  const onKey = (event: KeyboardEvent, index: number) => {
    if (event.target !== event.currentTarget || (event.key !== 'Enter' && event.key !== ' ')) return;
    event.preventDefault();
    play(index);
  };

  const touchStart = (event: TouchEvent, index: number) => {
    const finger = event.touches[0];
    if (!finger || !movable(index)) return;
    const state: TouchReorder = { from: index, x: finger.clientX, y: finger.clientY, timer: null, holding: false, over: null };
    state.timer = setTimeout(() => {
      state.timer = null;
      state.holding = true;
      setDragFrom(index);
    }, queueHoldMs);
    touch.current = state;
  };
  const touchMove = (event: TouchEvent) => {
    const state = touch.current;
    const finger = event.touches[0];
    if (!state || !finger) return;
    if (!state.holding) {
      if (Math.hypot(finger.clientX - state.x, finger.clientY - state.y) > holdSlopPx) {
        if (state.timer) clearTimeout(state.timer);
        touch.current = null;
      }
      return;
    }
    const over = indexUnder(finger.clientX, finger.clientY);
    state.over = over !== null && over > queueIndex ? over : null;
    setDropOn(state.over);
  };
  const touchEnd = () => {
    const state = touch.current;
    touch.current = null;
    if (!state) return;
    if (state.timer) clearTimeout(state.timer);
    if (state.holding) {
      swallowClick.current = true;
      setTimeout(() => (swallowClick.current = false), 400);
      if (state.over !== null && state.over !== state.from) onReorder(state.from, state.over);
    }
    setDragFrom(null);
    setDropOn(null);
  };

  const dragStart = (event: DragEvent, index: number) => {
    event.dataTransfer.effectAllowed = 'move';
    event.dataTransfer.setData('text/plain', String(index));
    setDragFrom(index);
  };
  const dragOver = (event: DragEvent, index: number) => {
    if (dragFrom === null || !movable(index)) return;
    event.preventDefault();
    setDropOn(index);
  };
  const drop = (event: DragEvent, index: number) => {
    event.preventDefault();
    if (dragFrom !== null && dragFrom !== index && movable(index)) onReorder(dragFrom, index);
    setDragFrom(null);
    setDropOn(null);
  };

  return (
    <BottomSheet
      label="Queue"
      onClose={onClose}
      layer={1}
      header={
        <div>
          <h2 className="text-lg font-bold">Queue</h2>
          {queue.length > 0 && <p className="text-sm text-neutral-400">{queueCountLine(queue.length, queueIndex)}</p>}
        </div>
      }
    >
      {queue.length === 0 ? (
        <p className="p-6 text-center text-sm text-neutral-400">Queue is empty</p>
      ) : (
        <ol ref={list} aria-label="Queue entries">
          {queue.map((song, index) => {
            const current = index === queueIndex;
            return (
              <li
                key={`${song.id}-${index}`}
                data-queue-index={index}
                role="button"
                tabIndex={0}
                aria-current={current ? 'true' : undefined}
                draggable={movable(index)}
                onClick={() => play(index)}
                onKeyDown={(event) => onKey(event, index)}
                onTouchStart={(event) => touchStart(event, index)}
                onTouchMove={touchMove}
                onTouchEnd={touchEnd}
                onTouchCancel={touchEnd}
                onDragStart={(event) => dragStart(event, index)}
                onDragOver={(event) => dragOver(event, index)}
                onDrop={(event) => drop(event, index)}
                onDragEnd={() => {
                  setDragFrom(null);
                  setDropOn(null);
                }}
                className={clsx(
                  'flex select-none items-center gap-3 rounded-lg p-2',
                  current && 'bg-neutral-800',
                  dragFrom === index && 'opacity-50',
                  dropOn === index && dragFrom !== index && 'ring-1 ring-green-500',
                )}
              >
                <span className={clsx('w-6 text-right text-xs', current ? 'text-green-400' : 'text-neutral-500')}>
                  {index + 1}
                </span>
                <SongCover song={song} className="h-10 w-10 shrink-0 rounded" />
                <span className="min-w-0 flex-1">
                  <span className={clsx('block truncate text-sm', current && 'text-green-400')}>{songTitle(song)}</span>
                  <span className="block truncate text-xs text-neutral-400">{songArtist(song)}</span>
                </span>
                {movable(index) && (
                  <button
                    type="button"
                    aria-label="Remove from queue"
                    onClick={(event) => {
                      event.stopPropagation();
                      onRemove(index);
                    }}
                    className="p-2 text-neutral-400"
                  >
                    <CloseIcon className="h-4 w-4" />
                  </button>
                )}
              </li>
            );
          })}
        </ol>
      )}
    </BottomSheet>
  );
}
