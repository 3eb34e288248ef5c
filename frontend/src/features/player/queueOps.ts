import type { SongItem } from '../../lib/types';

// The queue's pure moves. Each takes the queue and the current index and gives
// new values; the caller's lists are never changed.

export interface QueuePosition {
  queue: SongItem[];
  queueIndex: number;
}

// A uniform Fisher-Yates shuffle of a copy.
export function shuffleArray<T>(items: readonly T[], random: () => number = Math.random): T[] {
  const copy = items.slice();
  for (let i = copy.length - 1; i > 0; i--) {
    const j = Math.floor(random() * (i + 1));
    [copy[i], copy[j]] = [copy[j], copy[i]];
  }
  return copy;
}

export function buildQueue(song: SongItem, list: SongItem[] | null | undefined, shuffle: boolean): QueuePosition {
  let queue: SongItem[];
  if (!list || list.length === 0) queue = [song];
  else if (!shuffle) queue = list.slice();
  else queue = [song, ...shuffleArray(list.filter((entry) => entry.id !== song.id))];
  return { queue, queueIndex: queue.findIndex((entry) => entry.id === song.id) };
}

// The entries after the current one in random order; the others stay.
export function shuffleUpcoming(queue: SongItem[], queueIndex: number): SongItem[] {
  const keep = Math.max(0, queueIndex + 1);
  return [...queue.slice(0, keep), ...shuffleArray(queue.slice(keep))];
}

export function insertAfterCurrent(queue: SongItem[], queueIndex: number, songs: SongItem[]): SongItem[] {
  const at = Math.max(0, queueIndex + 1);
  return [...queue.slice(0, at), ...songs, ...queue.slice(at)];
}

// Moves the song right after the current entry. Other copies of it go; the
// current entry stays where it is, and the index follows it.
export function placeNext(queue: SongItem[], queueIndex: number, song: SongItem): QueuePosition {
  const kept: SongItem[] = [];
  let index = queueIndex;
  queue.forEach((entry, i) => {
    if (entry.id === song.id && i !== queueIndex) {
      if (i < queueIndex) index -= 1;
      return;
    }
    kept.push(entry);
  });
  return { queue: insertAfterCurrent(kept, index, [song]), queueIndex: index };
}

export function removeEntry(queue: SongItem[], queueIndex: number, i: number): QueuePosition | null {
  if (i < 0 || i >= queue.length || i === queueIndex) return null;
  return { queue: queue.filter((_, at) => at !== i), queueIndex: i < queueIndex ? queueIndex - 1 : queueIndex };
}

function swap(queue: SongItem[], a: number, b: number): SongItem[] {
  const copy = queue.slice();
  [copy[a], copy[b]] = [copy[b], copy[a]];
  return copy;
}

export function moveEntryUp(queue: SongItem[], queueIndex: number, i: number): SongItem[] | null {
  if (i > queueIndex + 1 && i < queue.length) return swap(queue, i, i - 1);
  return null;
}

export function moveEntryDown(queue: SongItem[], queueIndex: number, i: number): SongItem[] | null {
  if (queueIndex < i && i < queue.length - 1) return swap(queue, i, i + 1);
  return null;
}

export function reorderEntries(queue: SongItem[], queueIndex: number, from: number, to: number): SongItem[] | null {
  if (from === to || from <= queueIndex || to <= queueIndex || from >= queue.length || to >= queue.length) return null;
  const copy = queue.slice();
  const [moved] = copy.splice(from, 1);
  copy.splice(to, 0, moved);
  return copy;
}

// Whether previous restarts the song instead of going back.
export function shouldRestartSong(currentTime: number, duration: number): boolean {
  return currentTime > 5 || (duration > 0 && currentTime > duration * 0.33);
}
