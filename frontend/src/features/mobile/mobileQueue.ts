import type { SongItem } from '../../lib/types';

// The phone's queue insertions. Songs the user adds go before the songs that
// autoplay appended, so they play before the suggestions; but never before the
// entry right after the current one, or the index would no longer point at
// the song that plays.

export const isPlayable = (song: SongItem) => song.playable !== false;

function insertAt(queue: SongItem[], at: number, song: SongItem): SongItem[] {
  return [...queue.slice(0, at), song, ...queue.slice(at)];
}

function rightAfterCurrent(queueIndex: number): number {
  return Math.max(0, queueIndex + 1);
}

function firstAutoplayAdded(queue: SongItem[], autoplayAdded: ReadonlySet<string>): number {
  return queue.findIndex((entry) => autoplayAdded.has(entry.id));
}

export function addBeforeAutoplay(
  queue: SongItem[],
  queueIndex: number,
  song: SongItem,
  autoplayAdded: ReadonlySet<string>,
): SongItem[] {
  const first = firstAutoplayAdded(queue, autoplayAdded);
  const at = Math.max(first >= 0 ? first : queue.length, rightAfterCurrent(queueIndex));
  return insertAt(queue, Math.min(at, queue.length), song);
}

// Right after the current entry; an earlier copy of the song stays.
export function insertNext(queue: SongItem[], queueIndex: number, song: SongItem): SongItem[] {
  return insertAt(queue, Math.min(rightAfterCurrent(queueIndex), queue.length), song);
}
